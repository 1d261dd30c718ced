// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Hooks into the toolkit for the tests alone; the tool never calls them.

namespace tk {

// Fits that took the answer worked out ahead (fitAhead) instead of working it out then.
int fitsTakenAhead();

}  // namespace tk
