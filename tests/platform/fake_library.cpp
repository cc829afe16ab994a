// A tiny shared library for the loader test.
extern "C" __attribute__((visibility("default"))) int FakeLibraryAdd(int a, int b) { return a + b; }
