#pragma once

#include <switch.h>

#include <string>

/**
 * A result as the console shows an error code: 2000 plus the result's module, a hyphen and its
 * description, four digits each, e.g. "2002-0001" for 0x202.
 */
std::string errorCode(Result rc);
