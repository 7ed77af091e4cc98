/*
 * Defines the version string as a fixed value, independent of build settings.
 */
#include "version.hpp"

const char* const VersionString = "v1.0.0-golden";
