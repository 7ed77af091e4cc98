/*
 * Turns one directory's manifest into a CatalogueEntry, which holds either the program's id, name
 * and reboot flag or the reason it was skipped. readCatalogueEntry checks the name, opens,
 * measures and reads the file, then passes the text to classifyManifest, which needs no file
 * system. The first check to fail decides the reason, and file system errors come back inside the
 * entry.
 */
#include "catalogue_entry.hpp"

#include <orvo.hpp>

#include <cstdlib>
#include <cstring>

#include "fs_results.hpp"
#include "manifest_json.hpp"
#include "module_paths.hpp"

namespace {

CatalogueEntry skipped(SkipReason reason) {
    CatalogueEntry entry;
    entry.reason = reason;
    return entry;
}

/* The three keys and the JSON type each must have. */
constexpr const char* StringType = "string";
constexpr const char* BooleanType = "boolean";

// A tid given as a number yields KeyWrongType with "string" expected; an absent one has type None
// and yields KeyMissing.
CatalogueEntry wrongKey(const ManifestMember& member, const char* key, const char* expectedType) {
    CatalogueEntry entry = skipped(member.type == JsonType::None ? SkipReason::KeyMissing : SkipReason::KeyWrongType);
    entry.key = key;
    entry.expectedType = expectedType;
    entry.valueType = jsonTypeName(member.type);
    return entry;
}

}  // namespace

CatalogueEntry classifyManifest(const std::string& text, ExplainNotJson explain) {
    const ManifestJson manifest = readManifestJson(text);
    if (!manifest.valid) {
        CatalogueEntry entry = skipped(SkipReason::NotJson);
        entry.errorByte = manifest.errorByte;
        // The callback is optional and runs for this reason alone, once errorByte is set but
        // before readCatalogueEntry adds the size.
        if (explain != nullptr) explain(text, entry);
        return entry;
    }
    if (manifest.type != JsonType::Object) {
        CatalogueEntry entry = skipped(SkipReason::NotObject);
        entry.valueType = jsonTypeName(manifest.type);
        return entry;
    }

    // Base 16 accepts the id with or without a prefix: "0x1F" and "1F" both give 31.
    if (manifest.tid.type != JsonType::String) return wrongKey(manifest.tid, "tid", StringType);
    // Read as a C string: an escaped NUL ends the id.
    const u64 programId = std::strtoull(decodeJsonString(text, manifest.tid).c_str(), nullptr, 16);
    // Tested before the other two keys, so an excluded program is reported as such even if its
    // name is missing.
    if (programId == ExcludedProgramId) {
        CatalogueEntry entry = skipped(SkipReason::Excluded);
        entry.programId = programId;
        return entry;
    }

    if (manifest.name.type != JsonType::String) return wrongKey(manifest.name, "name", StringType);
    if (manifest.requiresReboot.type != JsonType::Boolean)
        return wrongKey(manifest.requiresReboot, "requires_reboot", BooleanType);

    CatalogueEntry entry;
    entry.programId = programId;
    entry.name = decodeJsonString(text, manifest.name);
    entry.needReboot = manifest.requiresReboot.boolean;
    return entry;
}

CatalogueEntry readCatalogueEntry(FsFileSystem* fs, const char* entryName, ExplainNotJson explain) {
    /* Cut to fit, the name would be another directory's, and so would the manifest. */
    if (strnlen(entryName, FS_MAX_PATH) > MaxEntryNameLength) return skipped(SkipReason::NameTooLong);
    // The path goes into the shared pathBuffer, which the open call reads next.
    formatManifestPath(entryName);
    FsFile manifestFile;
    if (const Result rc = fsFsOpenFile(fs, pathBuffer, FsOpenMode_Read, &manifestFile); R_FAILED(rc)) {
        CatalogueEntry entry = skipped(rc == FsResultPathNotFound ? SkipReason::NoManifest : SkipReason::OpenFailed);
        entry.result = rc;
        return entry;
    }
    // Created only after a successful open, it closes the file on every return below.
    orvo::hlp::ScopeGuard fileGuard([&] { fsFileClose(&manifestFile); });

    s64 size = 0;
    if (const Result rc = fsFileGetSize(&manifestFile, &size); R_FAILED(rc)) {
        CatalogueEntry entry = skipped(SkipReason::SizeFailed);
        entry.result = rc;
        return entry;
    }
    // The limit itself is still accepted. Negative sizes must stop here, because the cast to
    // size_t below would make -1 enormous.
    if (size < 0 || size > MaxManifestSize) {
        CatalogueEntry entry = skipped(SkipReason::TooLarge);
        entry.size = size;
        return entry;
    }

    // The number of bytes read is not compared with the size: what is missing stays zero.
    std::string content(size_t(size), '\0');
    u64 bytesRead = 0;
    if (const Result rc =
            fsFileRead(&manifestFile, 0, content.data(), content.size(), FsReadOption_None, &bytesRead);
        R_FAILED(rc)) {
        CatalogueEntry entry = skipped(SkipReason::ReadFailed);
        entry.result = rc;
        entry.size = size;
        return entry;
    }

    CatalogueEntry entry = classifyManifest(content, explain);
    // Set last because classifyManifest returns a new entry, skipped or not, that knows nothing of
    // the file.
    entry.size = size;
    entry.bytesRead = bytesRead;
    return entry;
}
