/*
 * Puts the scan's verdicts into words, as stable codes for scripts and as sentences for people.
 * skipReasonCode, failedOperation and describeSkip test the same flags in the same order before
 * they look at the judged reason, so code, operation and sentence agree about an entry; a new flag
 * or reason has to be added to each of them. Failed calls share failedCall, which joins the
 * meaning of a result, the operation and the hex code. No state is kept between calls.
 */
#include "velkorhost/skip_words.hpp"

#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "module_paths.hpp"
#include "nxhost/results.hpp"
#include "velkorhost/options.hpp"

namespace velkorhost {

namespace {

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

// "null" stands without an article. Otherwise only a leading a or o gives "an", as in "an array"
// and "an object"; other types get "a", as in "a string".
std::string article(const char* type) {
    if (std::string_view(type) == "null") return "null";
    const bool vowel = type[0] == 'a' || type[0] == 'o';
    return std::string(vowel ? "an " : "a ") + type;
}

/** "at line L, column C: WHAT" from the parser becomes "at byte B (line L, column C): WHAT". */
std::string parseErrorWords(const CatalogueEntry& judged) {
    std::string where = "at byte " + std::to_string(judged.errorByte);
    std::string what = judged.parseError;
    constexpr std::string_view Prefix = "parse error at ";
    // rfind from position 0 tests only the start of the text. Words that begin otherwise are kept
    // whole after the byte position.
    if (what.rfind(Prefix, 0) == 0) {
        // The first ": " ends the position; later ones belong to the parser's message and stay in
        // it.
        const size_t colon = what.find(": ");
        if (colon != std::string::npos) {
            where += " (" + what.substr(Prefix.size(), colon - Prefix.size()) + ")";
            what.erase(0, colon + 2);
        }
    }
    return where + ": " + what;
}

/** What a result of the card's means in plain words, where there are any; @p missing: for a path not found. */
const char* resultWords(Result result, const char* missing) {
    struct Words {
        Result result;
        const char* words;
    };
    static constexpr Words WORDS[] = {
        {nxhost::fsResult(FsError_PermissionDenied), "permission denied"},
        {nxhost::fsResult(FsError_TooLongPath), "the path is too long"},
        {nxhost::fsResult(FsError_OutOfResource), "the host is out of resources"},
        {nxhost::fsResult(FsError_TargetLocked), "in use"},
        {nxhost::SdCard::NotInserted, "no SD card is inserted"},
    };
    // Kept out of the table because its words depend on what the caller was looking for: a file
    // that is not found or a folder that is missing.
    if (result == nxhost::fsResult(FsError_PathNotFound)) return missing;
    for (const Words& w : WORDS) {
        if (w.result == result) return w.words;
    }
    // Null tells failedCall to leave out the meaning and give only the call and its result.
    return nullptr;
}

/** The call that failed with its result, after what the result means: ": permission denied (fsFsOpenFile: 0x320002)". */
std::string failedCall(const char* operation, Result result, const char* missing = "not found") {
    // The operation must not be null, since it is appended as a C string. Callers pass one only
    // for reasons and stops that failedOperation names. Without words the text starts directly
    // with " (", so it still reads on from the caller's sentence.
    const char* words = resultWords(result, missing);
    return std::string(words != nullptr ? ": " : "") + (words != nullptr ? words : "") + " (" + operation + ": " +
           formatResult(result) + ")";
}

/** What an entry the card cannot show is, and why the listing goes no further. */
std::string notFollowedWords(const nxhost::UnreachableEntry& entry) {
    using Kind = nxhost::UnreachableEntry::Kind;
    // Stays as it is for Kind::Other; the other kinds replace it or return.
    const char* what = "neither a file nor a directory";
    switch (entry.kind) {
        // The two link kinds return whole sentences, as they already say "symbolic link" and the
        // FAT remark below does not apply to them.
        case Kind::LinkOutOfCard: return "a symbolic link out of the card: not followed";
        case Kind::LinkToNothing: return "a symbolic link to nothing: not followed";
        case Kind::Pipe: what = "a named pipe"; break;
        case Kind::Socket: what = "a socket"; break;
        case Kind::CharacterDevice: what = "a character device"; break;
        case Kind::BlockDevice: what = "a block device"; break;
        case Kind::Other: break;
    }
    // A pipe reached through a link reads "a symbolic link to a named pipe, which a FAT card
    // cannot hold: not followed".
    return std::string(entry.throughLink ? "a symbolic link to " : "") + what + ", which a FAT card cannot hold: not followed";
}

}  // namespace

std::string formatResult(Result result) {
    // Room enough for any 32-bit result: "0x", at most eight digits and the terminating null take
    // 11 bytes.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%" PRIX32, result);
    return buf;
}

const char* skipReasonCode(const SkippedEntry& entry) {
    // These flags come before the reason because plain files and entries that are not followed
    // carry a default CatalogueEntry, whose reason says nothing about them. An unreachable
    // manifest also overrides the NoManifest or OpenFailed the scan gave it.
    if (entry.isFile) return "not-a-directory";
    if (entry.notFollowed) return "not-followed";
    if (entry.manifestNotFollowed) return "manifest-not-followed";
    switch (entry.judged.reason) {
        case SkipReason::Listed: return "listed";
        case SkipReason::NoManifest: return entry.manifestIsDirectory ? "manifest-is-directory" : "no-manifest";
        case SkipReason::NameTooLong: return "name-too-long";
        // One code covers three failing steps; failedOperation tells them apart.
        case SkipReason::OpenFailed:
        case SkipReason::SizeFailed:
        case SkipReason::ReadFailed: return "unreadable";
        case SkipReason::TooLarge: return "too-large";
        case SkipReason::NotJson: return "not-json";
        case SkipReason::NotObject: return "not-an-object";
        case SkipReason::KeyMissing: return "key-missing";
        case SkipReason::KeyWrongType: return "key-wrong-type";
        case SkipReason::Excluded: return "excluded";
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new reason.
    return "unknown";
}

const char* failedOperation(const SkippedEntry& entry) {
    // A manifest behind a link may have failed to open, yet it gets no operation: its kind is the
    // explanation, not the call's result.
    if (entry.isFile || entry.notFollowed || entry.manifestNotFollowed) return nullptr;
    switch (entry.judged.reason) {
        case SkipReason::OpenFailed: return "fsFsOpenFile";
        case SkipReason::SizeFailed: return "fsFileGetSize";
        case SkipReason::ReadFailed: return "fsFileRead";
        default: return nullptr;
    }
}

const char* unreachableKindCode(const nxhost::UnreachableEntry& entry) {
    using Kind = nxhost::UnreachableEntry::Kind;
    switch (entry.kind) {
        case Kind::LinkOutOfCard: return "link-out-of-card";
        case Kind::LinkToNothing: return "link-to-nothing";
        case Kind::Pipe: return "named-pipe";
        case Kind::Socket: return "socket";
        case Kind::CharacterDevice: return "character-device";
        case Kind::BlockDevice: return "block-device";
        case Kind::Other: return "other";
    }
    return "other";
}

const char* failedOperation(const ScanOutcome& outcome) {
    switch (outcome.stop) {
        // The null here is what formatListingJson turns into a null "error".
        case ScanStop::Completed: return nullptr;
        case ScanStop::CardUnavailable: return "fsOpenSdCardFileSystem";
        case ScanStop::ContentsUnavailable: return "fsFsOpenDirectory";
        case ScanStop::ListingFailed: return "fsDirRead";
    }
    return nullptr;
}

std::string describeSkip(const SkippedEntry& entry) {
    if (entry.isFile) return "a file, not a directory: never looked at";
    if (entry.notFollowed) return notFollowedWords(*entry.notFollowed);
    if (entry.manifestNotFollowed) return "toolbox.json is " + notFollowedWords(*entry.manifestNotFollowed);
    const CatalogueEntry& judged = entry.judged;
    // Null for most reasons; only the three branches that pass it to failedCall may use it, and
    // for those it is set.
    const char* operation = failedOperation(entry);
    switch (judged.reason) {
        case SkipReason::Listed: return "listed";
        case SkipReason::NoManifest:
            return entry.manifestIsDirectory ? "toolbox.json is a directory, not a file" : "no toolbox.json";
        case SkipReason::NameTooLong:
            return "the name is longer than " + std::to_string(MaxEntryNameLength) +
                   " bytes: no room for its toolbox.json path, never looked into";
        case SkipReason::OpenFailed: return "toolbox.json cannot be opened" + failedCall(operation, judged.result);
        case SkipReason::SizeFailed:
            return "the size of toolbox.json cannot be read" + failedCall(operation, judged.result);
        case SkipReason::ReadFailed: return "toolbox.json cannot be read" + failedCall(operation, judged.result);
        case SkipReason::TooLarge:
            return "toolbox.json is too large: " + std::to_string(judged.size) + " bytes, over the limit of " +
                   std::to_string(MaxManifestSize);
        case SkipReason::NotJson: {
            // Tested before the parser's words, as an empty file has no position worth naming.
            if (judged.size == 0) return "toolbox.json is empty";
            std::string words = "toolbox.json is not valid JSON " + parseErrorWords(judged);
            // A short read can itself be why the text is not JSON, so the message says so. With a
            // size of 500 and 200 bytes read it ends in "(only 200 of its 500 bytes could be
            // read)".
            if (judged.bytesRead < u64(judged.size)) {
                words += " (only " + std::to_string(judged.bytesRead) + " of its " + std::to_string(judged.size) +
                         " bytes could be read)";
            }
            return words;
        }
        case SkipReason::NotObject:
            return std::string("toolbox.json holds ") + article(judged.valueType) + ", not an object";
        case SkipReason::KeyMissing:
            // For the key "name" and the expected type "string" this gives: toolbox.json has no
            // "name" (a string).
            return "toolbox.json has no " + quoted(judged.key) + " (" + article(judged.expectedType) + ")";
        case SkipReason::KeyWrongType:
            return quoted(judged.key) + " is " + article(judged.valueType) + ", not " + article(judged.expectedType);
        case SkipReason::Excluded: return "program " + formatProgramId(judged.programId) + " is never listed";
    }
    return "unknown";
}

std::string describeScanStop(const ScanOutcome& outcome) {
    const char* operation = failedOperation(outcome);
    switch (outcome.stop) {
        // Callers that build a sentence around the result check the stop first, so the empty text
        // does not reach the output.
        case ScanStop::Completed: return {};
        case ScanStop::CardUnavailable: return "the SD card cannot be opened" + failedCall(operation, outcome.result);
        case ScanStop::ContentsUnavailable:
            // A path not found here means the contents directory itself, hence the words passed in
            // place of "not found".
            return std::string(ContentsPath) + " cannot be opened" +
                   failedCall(operation, outcome.result, "the folder is missing");
        // Unlike the two stops above, the directory did open, so entries read before the failure
        // can still be in the report.
        case ScanStop::ListingFailed:
            return "the listing of " + std::string(ContentsPath) + " ended early" +
                   failedCall(operation, outcome.result) + ": later entries are not seen";
    }
    return {};
}

}  // namespace velkorhost
