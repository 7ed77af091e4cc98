#pragma once

#include <switch.h>

#include <cstddef>

/**
 * The one buffer every path of the module manager is formatted into, and
 * the formats. Main thread only; each use formats it anew.
 */
extern char pathBuffer[FS_MAX_PATH];

/** The directory that holds one directory per installed program. */
inline constexpr const char* ContentsPath = "/atmosphere/contents";

/* The longest entry name whose manifest path fits the path buffer: 769 - 21 - 13 - 1, room for the
   prefix, the suffix and the NUL. */
inline constexpr size_t MaxEntryNameLength = 734;

/** A contents entry's manifest path; the name is cut so that the path fits. */
void formatManifestPath(const char* entryName);
void formatFlagsDirectory(u64 programId);
void formatFlagPath(u64 programId);
