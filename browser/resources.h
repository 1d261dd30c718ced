// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Files the program carries inside itself (the GResource bundle).

#include <glib.h>

#include <string>

#include "browser/reader.h"

namespace browser {

// The resource's bytes (the caller unrefs), or null with a line on stderr when missing.
GBytes* resourceBytes(const char* path);
// The resource as text, "" when missing.
std::string resourceText(const char* path);

}  // namespace browser
