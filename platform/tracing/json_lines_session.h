// A trace session that appends each message to a file as one JSON line:
// {"time":"2026-01-01T06:00:00.000Z","level":3,"source":"{...}","message":12,"args":[...]}
// where each argument is {"wide":"..."}, {"narrow":"..."} or {"int":N}. Texts are written as
// JSON strings; bytes that are not valid UTF-8 (or UTF-16) become U+FFFD.
#pragma once

#include <memory>
#include <string>

#include "platform/tracing/trace_session.h"

namespace hlv::tracing {

// Null (and a message on `error`) when the file cannot be opened for appending.
std::shared_ptr<trace_session> make_json_lines_session(const std::string& path, std::uint8_t level,
                                                       std::uint32_t flags, std::string* error);

// Parses "level=N,flags=N,file=PATH" (flags default 1, numbers decimal or 0x hex). On
// failure returns false and says why in `error`.
struct environment_settings {
  std::uint8_t level = 0;
  std::uint32_t flags = 1;
  std::string file;
};
bool parse_environment_settings(const std::string& text, environment_settings* out, std::string* error);

}  // namespace hlv::tracing
