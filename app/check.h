#pragma once

// The site check behind `talvenor --check`: runs without a display and without a window.

#include <string>

namespace app {

// Checks each step of both engines with the configured endpoints, searching for title (empty:
// the first hot title) and prints one line per step, or one JSON object when json is set.
// Returns the exit status: 0 when every step passed, 1 when any failed.
int RunCheck(const std::u16string& title, bool json);

}  // namespace app
