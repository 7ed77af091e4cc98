#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velkorhost/script.hpp"

namespace velkorhost {

struct ScriptParse {
    std::optional<Script> script;
    std::string error;  ///< "FILE:LINE: what is wrong", set when script is empty
};

/** Parses a whole script; the first error ends the parse. */
ScriptParse parseScript(std::string_view text, const std::string& fileName);

/** Reads and parses @p file. */
ScriptParse loadScript(const std::filesystem::path& file);

/** The script's name for a button set, e.g. "L+DDOWN+RS", for messages. */
std::string buttonNames(const ButtonSet& set);

}  // namespace velkorhost
