#pragma once

// The window fixtures moved to support/window_fixture.h.
#include "support/window_fixture.h"
