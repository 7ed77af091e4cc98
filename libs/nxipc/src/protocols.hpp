#pragma once

// What each protocol adds to the message beneath: reading its raw data into a request, and the
// raw data of an answer.

#include <cstddef>
#include <optional>

#include "nxipc/message.hpp"
#include "nxipc/outcome.hpp"
#include "nxipc/request.hpp"
#include "nxipc/response.hpp"

namespace nxipc::detail {

/** Fills @p request's kind, command, data and objects from @p message's raw data. */
std::optional<Fault> readCmif(const Message& message, MessageBytes bytes, bool domain, Request& request);
std::optional<Fault> readTipc(const Message& message, MessageBytes bytes, Request& request);

/** The raw data words' size @p response needs, header and padding included. */
std::size_t cmifDataSize(const Request& request, const Response& response);
std::size_t tipcDataSize(const Response& response);

/** Writes the raw data of @p response at @p dataOffset, within the size above. */
void writeCmif(const Request& request, const Response& response, MessageOut out, std::size_t dataOffset);
void writeTipc(const Response& response, MessageOut out, std::size_t dataOffset);

/** Whether @p response's answer to @p request carries a domain header. */
bool answersInDomain(const Request& request);

}  // namespace nxipc::detail
