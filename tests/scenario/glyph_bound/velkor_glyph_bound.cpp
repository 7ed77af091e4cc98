// velkor (with the fixed version string) whose glyph cache has the bound its first argument gives,
// in bytes, or none at all ("none"); the other arguments are velkor's. The scenario tests run it
// beside velkor to show that the bound changes no frame.
#include <orvo.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velkorhost/host_main.hpp"
#include "velkorhost/list_catalogue.hpp"
#include "version.hpp"

int velkorMain(int argc, char** argv);

int main(int argc, char** argv) {
    char* end = nullptr;
    const bool none = argc > 1 && std::strcmp(argv[1], "none") == 0;
    const unsigned long long bytes = argc > 1 && !none ? std::strtoull(argv[1], &end, 10) : 0;
    if (argc < 2 || (!none && (end == argv[1] || *end != '\0'))) {
        std::fprintf(stderr, "usage: %s BYTES|none [VELKOR OPTIONS]\n", argv[0]);
        return 2;
    }
    orvo::gfx::Renderer::setGlyphCacheLimit(none ? SIZE_MAX : size_t(bytes));
    argv[1] = argv[0];
    return velkorhost::hostMain(argc - 1, argv + 1, &velkorMain, "velkor", VersionString,
                                &velkorhost::listCatalogue);
}
