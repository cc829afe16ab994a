// Compiles the precompiled test framework header that every test reuses.
int main() { return 0; }
