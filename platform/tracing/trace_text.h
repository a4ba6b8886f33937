// Decoding of message arguments and the JSON text helpers shared by the sessions.
#pragma once

#include <cstddef>
#include <string>

#include "platform/tracing/trace_capture.h"

namespace hlv::tracing {

// The value of one argument; a text loses its terminating NUL.
decoded_arg decode_arg(const trace_arg& arg);

// Append a JSON string literal, quotes included, of `count` UTF-16 units (any alignment) or
// of `size` bytes of UTF-8. Units that do not form a character (a lone surrogate, a byte
// outside a valid UTF-8 sequence) become U+FFFD; control characters are escaped.
void append_json_utf16(std::string& out, const void* units, std::size_t count);
void append_json_utf8(std::string& out, const char* bytes, std::size_t size);

}  // namespace hlv::tracing
