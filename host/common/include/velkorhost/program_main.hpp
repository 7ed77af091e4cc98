#pragma once

namespace velkorhost {

/** A program's entry, as the console would call it. */
using ProgramMain = int (*)(int argc, char** argv);

}  // namespace velkorhost
