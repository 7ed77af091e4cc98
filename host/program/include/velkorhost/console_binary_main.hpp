#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "velkorhost/program_main.hpp"

namespace velkorhost {

/**
 * The entry that runs the console's binary @p file in place of the built-in program; nothing, with
 * @p error naming what is wrong, when the file is no binary the loader takes.
 */
std::optional<ProgramMain> consoleBinaryProgram(const std::filesystem::path& file, std::string* error);

}  // namespace velkorhost
