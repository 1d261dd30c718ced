// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/modmain.h"

// Passes the arguments on; the start procedure's result becomes the exit status.
int main(int argc, char** argv) { return ModMain::Main(argc, argv); }
