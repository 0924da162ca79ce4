// Linked into the programs of a sanitizer build only: libraries stay mapped
// until the process ends, so that a leak report can name the frames of every
// library that was opened (the sibling libraries, the GL drivers), instead of
// an unknown module.
extern "C" int dlclose(void*) {
    return 0;
}
