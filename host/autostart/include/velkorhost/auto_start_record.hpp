#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <switch/types.h>

namespace velkorhost {

/** The record's layout; a reader refuses any other. */
inline constexpr int AutoStartRecordVersion = 1;

/* A record names at most every program of a card, a few dozen bytes each. */
inline constexpr std::uintmax_t MaxAutoStartRecordSize = 16 << 20;

/** A module --auto-start-all switched off. */
struct RecordedModule {
    u64 programId = 0;
    std::string directory;  ///< its program directory as the card spelt it
    std::string name;       ///< as listed then; empty when it was not
};

/** What --auto-start-all off saves and --restore puts back: the modules it switched off, in its order. */
struct AutoStartRecord {
    std::vector<RecordedModule> switchedOff;
};

/**
 * The record as JSON: {"version": 1, "format": "velkor auto-start record", "switched_off":
 * [{"program_id", "directory", "name" (null when not listed)}...]}.
 */
std::string formatAutoStartRecord(const AutoStartRecord& record);

struct RecordRead {
    std::optional<AutoStartRecord> record;
    std::string error;  ///< why the file is no record, when record is empty
};

/** The record in @p file: a regular file of at most MaxAutoStartRecordSize bytes, of this version. */
RecordRead readAutoStartRecord(const std::filesystem::path& file);

/**
 * Why @p file cannot take a new record, or nothing: it exists already (it may be the only record
 * of an earlier run), its directory does not, or it lies on the card @p cardRoot.
 */
std::optional<std::string> unusableRecordFile(const std::filesystem::path& file, const std::filesystem::path& cardRoot);

/**
 * Writes @p text as the new file @p file, whole or not at all (a temporary file beside it, synced,
 * then renamed into place, never over a file that is there). Returns why not, or nothing.
 */
std::optional<std::string> writeNewFile(const std::filesystem::path& file, const std::string& text);

}  // namespace velkorhost
