// Decoding of message arguments and JSON text helpers shared by the sessions.
#pragma once

#include <string>

#include "platform/tracing/trace_capture.h"

namespace hlv::tracing {

// The value of one argument; a text loses its terminating NUL.
decoded_arg decode_arg(const trace_arg& arg);
std::string utf16_to_utf8_lossy(const std::u16string& text);
// A JSON string literal with quotes; invalid UTF-8 becomes U+FFFD.
std::string json_quote(const std::string& utf8);

}  // namespace hlv::tracing
