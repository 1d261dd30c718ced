// SPDX-License-Identifier: GPL-3.0-or-later

// The part linked in, for whatever links talvenor_core (the tests, the benchmarks).

#include "app/main_part.h"

namespace ModMain {

const MainPart& mainPart() { return *talvenor_main_part(); }

}  // namespace ModMain
