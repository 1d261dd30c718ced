#include "app/modmain.h"

int main() { return ModMain::Main(); }
