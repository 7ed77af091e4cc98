#pragma once

// Card contents made and read through the card's own file system, so that they serve a card
// in a host directory and one kept in memory alike.

#include <switch.h>

#include <string>
#include <string_view>

namespace testsupport {

/** Writes a card file (replacing one there), making the directories on the way; false if a call fails. */
bool writeCardFile(FsFileSystem* fs, std::string_view path, std::string_view content = {});
/** Makes a card directory and the directories on the way; false if a call fails. */
bool makeCardDirectory(FsFileSystem* fs, std::string_view path);
/** Removes everything on the card; false if an entry stays. */
bool clearCard(FsFileSystem* fs);
/** Every path on the card (sorted; directories with a trailing '/', files with " = " and their content). */
std::string snapshotCard(FsFileSystem* fs);

}  // namespace testsupport
