#pragma once

#include <switch.h>

#include <cstddef>
#include <string>

#include "module_paths.hpp"

/** The one program that is never listed: the overlay loader itself. */
inline constexpr u64 ExcludedProgramId = 0x420000000007E51A;

/* A manifest is a few hundred bytes; one this large is not a manifest. */
inline constexpr s64 MaxManifestSize = 1 << 20;

/** What makes an entry of the contents directory a module, or which rule skipped it. */
enum class SkipReason : u8 {
    Listed,
    NoManifest,     ///< no toolbox.json opens there
    NameTooLong,    ///< no room for the manifest path: cut, it would name another directory's
    OpenFailed,     ///< result
    SizeFailed,     ///< result
    TooLarge,       ///< size
    ReadFailed,     ///< result
    NotJson,        ///< errorByte, parseError
    NotObject,      ///< valueType
    KeyMissing,     ///< key, expectedType
    KeyWrongType,   ///< key, valueType, expectedType
    Excluded,       ///< programId
};

/**
 * One entry of the contents directory as the catalogue judges it: a module
 * when listed, else the reason and what the reason names. The overlay reads
 * only the module; the PC's listing explains the rest.
 */
struct CatalogueEntry {
    SkipReason reason = SkipReason::Listed;
    u64 programId = 0;
    std::string name;
    bool needReboot = false;

    Result result = 0;              ///< the failed call's result
    s64 size = 0;                   ///< the manifest's size, once known
    u64 bytesRead = 0;              ///< what its one read delivered
    size_t errorByte = 0;           ///< where the JSON text goes wrong, counted from 1
    std::string parseError;         ///< the parser's words for it, where asked for (ExplainNotJson)
    const char* key = nullptr;      ///< the missing or mistyped key
    const char* valueType = nullptr;     ///< the JSON type found instead of the one required
    const char* expectedType = nullptr;  ///< the one required

    bool listed() const { return reason == SkipReason::Listed; }
};

/**
 * Puts into @p entry's parseError the JSON library's own words for why @p text is not JSON. The
 * overlay has no use for them and passes none; the PC's listing, which prints them, does.
 */
using ExplainNotJson = void (*)(const std::string& text, CatalogueEntry& entry);

/**
 * Judges a manifest's text: one JSON object with a string tid (read as hex),
 * a string name and a boolean requires_reboot, checked in that order, the
 * excluded program skipped once its id is known. A text that is not JSON is
 * handed to @p explain, when given.
 */
CatalogueEntry classifyManifest(const std::string& text, ExplainNotJson explain = nullptr);

/** Reads the manifest of the contents entry @p entryName whole, in one request, and judges it. */
CatalogueEntry readCatalogueEntry(FsFileSystem* fs, const char* entryName, ExplainNotJson explain = nullptr);
