/* Test library A: imports library B from its own folder. */
__declspec(dllimport) int LibraryFixtureB(void);
__declspec(dllexport) int LibraryFixtureA(void) { return LibraryFixtureB() + 1; }
