#include <cstdio>
#include <cstdlib>

// Not a driver nor a module of ours: loading it at all leaves a mark in the file that
// QUELVANE_FOREIGN_MARK names.
__attribute__((constructor)) static void markLoaded()
{
    if (const char* path = std::getenv("QUELVANE_FOREIGN_MARK")) {
        if (std::FILE* mark = std::fopen(path, "a")) {
            std::fputs("loaded\n", mark);
            std::fclose(mark);
        }
    }
}
