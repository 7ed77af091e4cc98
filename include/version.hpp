#pragma once

/**
 * The build's version string: "v", the three-part version, a hyphen and the
 * source revision, e.g. "v1.0.0-3f2a9c1". The build generates its definition.
 */
extern const char* const VersionString;
