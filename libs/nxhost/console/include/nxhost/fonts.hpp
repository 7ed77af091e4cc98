#pragma once

#include <switch/pl.h>
#include <switch/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "nxhost/console.hpp"
#include "nxhost/typed_service.hpp"

namespace nxhost {

/**
 * The shared-font service: each font type is served from one of the
 * configured font faces. A face's file is mapped once per process and never
 * unmapped, as the console keeps its shared fonts mapped.
 */
class FontService {
public:
    explicit FontService(const ConsoleConfig& config);

    /* The service, opened as pl:u or pl:s. */
    TypedService<PlServiceType>& service() { return m_service; }
    /** The type it was opened as; nothing while it is closed. */
    std::optional<PlServiceType> serviceType() const { return m_service.type(); }
    static const char* serviceName(PlServiceType type);

    /** The face that stands in for @p type; an empty file for an unknown type. */
    FontFace faceFor(u32 type) const;

    /**
     * Fills @p font with the face's bytes for @p type (a collection's whole
     * file, the face made its first). On failure returns the result and puts
     * a one-line reason, naming the file, in @p error.
     */
    Result get(u32 type, PlFontData* font, std::string* error) const;

    static const char* typeName(u32 type);

private:
    FontFiles m_files;
    TypedService<PlServiceType> m_service{&FontService::serviceName};
};

}  // namespace nxhost
