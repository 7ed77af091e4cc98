/*
 * Formats card paths into one shared buffer, so each call overwrites the last path and a caller
 * must use it before formatting another.
 */
#include "module_paths.hpp"

#include <cstdio>

char pathBuffer[FS_MAX_PATH];

void formatManifestPath(const char* entryName) {
    std::snprintf(pathBuffer, FS_MAX_PATH, "/atmosphere/contents/%.*s/toolbox.json", int(MaxEntryNameLength),
                  entryName);
}

void formatFlagsDirectory(u64 programId) {
    std::snprintf(pathBuffer, FS_MAX_PATH, "/atmosphere/contents/%016lX/flags", programId);
}

void formatFlagPath(u64 programId) {
    std::snprintf(pathBuffer, FS_MAX_PATH, "/atmosphere/contents/%016lX/flags/boot2.flag", programId);
}
