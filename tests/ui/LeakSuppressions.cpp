// Fontconfig keeps a cache it never frees once a window has drawn text; that is the
// system library's, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
