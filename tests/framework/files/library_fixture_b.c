/* Test library B: imported by library A, found only beside it. */
__declspec(dllexport) int LibraryFixtureB(void) { return 42; }
