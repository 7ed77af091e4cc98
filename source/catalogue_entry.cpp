/*
 * Judges one directory at a time: whether its manifest makes a module and, if not, which rule
 * turned it down. readCatalogueEntry builds the manifest's path in the shared pathBuffer, reads
 * the file and hands the text to classifyManifest, which needs no card. Both return at the first
 * rule that fails, so the order of the checks decides which reason is reported. The caller passes
 * in a file system that is already open.
 */
#include "catalogue_entry.hpp"

#include <orvo.hpp>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>

#include "module_paths.hpp"

namespace {

/* What the file system answers for a path that names nothing. */
constexpr Result PathNotFound = MAKERESULT(2, 1);

/**
 * Reads nothing but where a text stops being JSON. Asked only after the
 * document parse failed, so valid manifests are parsed once.
 */
struct ParseErrorFinder {
    using json = nlohmann::json;

    // Counted from 1 by the parser. For text that ends too early it is one past the last byte, so
    // an empty text gives 1.
    size_t byte = 0;
    std::string message;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(size_t) { return true; }
    bool end_array() { return true; }
    // Returning false ends the parse, so byte and message describe the first error.
    bool parse_error(size_t position, const std::string&, const json::exception& error) {
        byte = position;
        // The words after the exception's id: "parse error at line L, column C: ...".
        message = error.what();
        // An id such as "[json.exception.parse_error.101] " goes, up to the first "] "; a message
        // without one stays whole.
        if (const size_t close = message.find("] "); close != std::string::npos) message.erase(0, close + 2);
        return false;
    }
};

CatalogueEntry skipped(SkipReason reason) {
    CatalogueEntry entry;
    entry.reason = reason;
    return entry;
}

/* The three keys and the JSON type each must have. */
constexpr const char* StringType = "string";
constexpr const char* BooleanType = "boolean";

// Looks the key up again to tell a missing key from one of the wrong type; valueType is set only
// for the second.
CatalogueEntry wrongKey(const nlohmann::json& manifest, const char* key, const char* expectedType) {
    const auto value = manifest.find(key);
    CatalogueEntry entry = skipped(value == manifest.end() ? SkipReason::KeyMissing : SkipReason::KeyWrongType);
    entry.key = key;
    entry.expectedType = expectedType;
    if (value != manifest.end()) entry.valueType = value->type_name();
    return entry;
}

}  // namespace

CatalogueEntry classifyManifest(const std::string& text) {
    // With exceptions off, bad text comes back as a discarded value. Comments are not accepted by
    // default, so a "//" makes the manifest bad.
    const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
    if (manifest.is_discarded()) {
        ParseErrorFinder finder;
        nlohmann::json::sax_parse(text, &finder);
        CatalogueEntry entry = skipped(SkipReason::NotJson);
        entry.errorByte = finder.byte;
        entry.parseError = std::move(finder.message);
        return entry;
    }
    if (!manifest.is_object()) {
        CatalogueEntry entry = skipped(SkipReason::NotObject);
        entry.valueType = manifest.type_name();
        return entry;
    }

    const auto tid = manifest.find("tid");
    if (tid == manifest.end() || !tid->is_string()) return wrongKey(manifest, "tid", StringType);
    // Base 16 takes the id with or without 0x. Text that starts with no hex digit gives 0 and a
    // number too large for 64 bits gives all ones; neither is refused.
    const u64 programId = std::strtoull(tid->get_ref<const std::string&>().c_str(), nullptr, 16);
    // Numbers are compared, so letter case and prefix do not matter. This comes before the other
    // keys: an excluded manifest without a name is Excluded, not KeyMissing.
    if (programId == ExcludedProgramId) {
        CatalogueEntry entry = skipped(SkipReason::Excluded);
        entry.programId = programId;
        return entry;
    }

    const auto name = manifest.find("name");
    if (name == manifest.end() || !name->is_string()) return wrongKey(manifest, "name", StringType);
    const auto requiresReboot = manifest.find("requires_reboot");
    if (requiresReboot == manifest.end() || !requiresReboot->is_boolean())
        return wrongKey(manifest, "requires_reboot", BooleanType);

    CatalogueEntry entry;
    entry.programId = programId;
    entry.name = name->get<std::string>();
    entry.needReboot = requiresReboot->get<bool>();
    return entry;
}

CatalogueEntry readCatalogueEntry(FsFileSystem* fs, const char* entryName) {
    /* Cut to fit, the name would be another directory's, and so would the manifest. */
    if (strnlen(entryName, FS_MAX_PATH) > MaxEntryNameLength) return skipped(SkipReason::NameTooLong);
    formatManifestPath(entryName);
    FsFile manifestFile;
    if (const Result rc = fsFsOpenFile(fs, pathBuffer, FsOpenMode_Read, &manifestFile); R_FAILED(rc)) {
        CatalogueEntry entry = skipped(rc == PathNotFound ? SkipReason::NoManifest : SkipReason::OpenFailed);
        entry.result = rc;
        return entry;
    }
    // Set up only once the open has succeeded; it closes the file on each return below.
    orvo::hlp::ScopeGuard fileGuard([&] { fsFileClose(&manifestFile); });

    s64 size = 0;
    if (const Result rc = fsFileGetSize(&manifestFile, &size); R_FAILED(rc)) {
        CatalogueEntry entry = skipped(SkipReason::SizeFailed);
        entry.result = rc;
        return entry;
    }
    // The limit itself passes. A negative size has to stop here, because the cast to size_t below
    // would make it huge.
    if (size < 0 || size > MaxManifestSize) {
        CatalogueEntry entry = skipped(SkipReason::TooLarge);
        entry.size = size;
        return entry;
    }

    // The number of bytes read is not compared with the size: what is missing stays zero.
    std::string content(size_t(size), '\0');
    // A short read is no failure: the text is parsed with its zero tail, and this count lets the
    // caller see why it broke off.
    u64 bytesRead = 0;
    if (const Result rc =
            fsFileRead(&manifestFile, 0, content.data(), content.size(), FsReadOption_None, &bytesRead);
        R_FAILED(rc)) {
        CatalogueEntry entry = skipped(SkipReason::ReadFailed);
        entry.result = rc;
        entry.size = size;
        return entry;
    }

    CatalogueEntry entry = classifyManifest(content);
    // classifyManifest knows only the text, so the file's figures are added here, for listed and
    // skipped entries alike.
    entry.size = size;
    entry.bytesRead = bytesRead;
    return entry;
}
