// The program that owns the test programs' precompiled headers; it does
// nothing itself.
int main() {
    return 0;
}
