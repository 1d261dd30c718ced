// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Hooks into the page fetch for the tests alone; the tool never calls them. Kept out of
// web/modpub.h so that the library's interface does not carry them.

#include <chrono>
#include <cstddef>

namespace ModPub {

// The session's report that the response has arrived (or the request failed) reaches the
// fetch this much later, as from a session that is slow to report or never does. Zero, the
// default, passes it on at once.
void setFetchReportDelay(std::chrono::milliseconds delay);
// Requests whose state is still held, by a waiting caller or by a report still to come.
std::size_t fetchesInFlight();

}  // namespace ModPub
