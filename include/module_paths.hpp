#pragma once

#include <switch.h>

/**
 * The one buffer every path of the module manager is formatted into, and
 * the formats. Main thread only; each use formats it anew.
 */
extern char pathBuffer[FS_MAX_PATH];

/** The directory that holds one directory per installed program. */
inline constexpr const char* ContentsPath = "/atmosphere/contents";

/** A contents entry's manifest path; the name is cut so that the path fits. */
void formatManifestPath(const char* entryName);
void formatFlagsDirectory(u64 programId);
void formatFlagPath(u64 programId);
