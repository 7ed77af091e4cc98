#include "module_paths.hpp"

#include <cstdio>

char pathBuffer[FS_MAX_PATH];

/* 734 = 769 - 21 - 13 - 1: room for the prefix, the suffix and the NUL. */
void formatManifestPath(const char* entryName) {
    std::snprintf(pathBuffer, FS_MAX_PATH, "/atmosphere/contents/%.*s/toolbox.json", 734, entryName);
}

void formatFlagsDirectory(u64 programId) {
    std::snprintf(pathBuffer, FS_MAX_PATH, "/atmosphere/contents/%016lX/flags", programId);
}

void formatFlagPath(u64 programId) {
    std::snprintf(pathBuffer, FS_MAX_PATH, "/atmosphere/contents/%016lX/flags/boot2.flag", programId);
}
