/* A library that a test plants in the current folder, to see whether it gets loaded. */
__declspec(dllexport) int QoxPlanted(void) { return 42; }
