/* Test library C: stands alone. */
__declspec(dllexport) int LibraryFixtureC(void) { return 7; }
