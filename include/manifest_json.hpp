#pragma once

#include <switch.h>

#include <cstddef>
#include <string>

/** The JSON types a manifest's value can have, and None for a member that is not there. */
enum class JsonType : u8 { None, Null, Boolean, Number, String, Array, Object };

/** The type's name as the JSON library writes it ("boolean", "number", ...); null for None. */
const char* jsonTypeName(JsonType type);

/** A member of the manifest's object, as its last occurrence in the text left it. */
struct ManifestMember {
    JsonType type = JsonType::None;
    size_t begin = 0;      ///< a string's text between its quotes, still escaped: [begin, end)
    size_t end = 0;
    bool boolean = false;  ///< a boolean's value
};

/** What a manifest's text holds: whether it is JSON, and the three members the catalogue reads. */
struct ManifestJson {
    bool valid = false;
    size_t errorByte = 0;  ///< not valid: the byte at which the JSON library stops, counted from 1
    JsonType type = JsonType::None;  ///< valid: the type of the one value
    ManifestMember tid;
    ManifestMember name;
    ManifestMember requiresReboot;
};

/**
 * Reads @p text as one JSON value, without building it: accepts exactly what nlohmann JSON
 * 3.11.2 accepts as a whole document with its default strictness (a leading UTF-8 byte-order
 * mark, no comments, nothing but white space after the value, numbers that overflow to infinity
 * refused, a NUL byte outside a string ending the text), at any depth, and keeps only where the
 * top-level object's tid, name and requires_reboot are. Beside the text it holds one bit per
 * level of nesting.
 */
ManifestJson readManifestJson(const std::string& text);

/** The string @p member of @p text (a valid manifest's) decoded: escapes resolved, as the library gives it. */
std::string decodeJsonString(const std::string& text, const ManifestMember& member);
