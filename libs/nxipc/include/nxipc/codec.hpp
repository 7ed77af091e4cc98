#pragma once

// The two ends of a request: the command buffer decoded as the session's protocol, and the
// answer encoded into it as the client's library reads it.

#include <cstddef>

#include "nxipc/message.hpp"
#include "nxipc/outcome.hpp"
#include "nxipc/request.hpp"
#include "nxipc/response.hpp"

namespace nxipc {

/**
 * @p bytes as a request on a session of @p protocol. The request's data points into @p bytes.
 * A message that runs past the buffer, bears the wrong magic or a type the protocol has not is
 * a fault that says what is wrong.
 */
Outcome<Request> decodeRequest(MessageBytes bytes, Protocol protocol);

/**
 * @p response to @p request written into @p out (which may be the buffer the request was read
 * from, once the command is done with the request's data). Gives the bytes written, or a fault
 * when the answer does not fit the message or its fields.
 */
Outcome<std::size_t> encodeResponse(const Request& request, const Response& response, MessageOut out);

}  // namespace nxipc
