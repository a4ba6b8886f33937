// What a controller is to the transport: a sink with the level and flags it enabled.
#pragma once

#include <cstdint>
#include <memory>

#include "src/outside/trace_transport.h"

namespace hlv::tracing {

class trace_session {
 public:
  trace_session(std::uint8_t level, std::uint32_t flags) : level_(level), flags_(flags) {}
  virtual ~trace_session() = default;
  std::uint8_t level() const { return level_; }
  std::uint32_t flags() const { return flags_; }
  virtual void write(std::uint32_t message_flags, const guid& source, std::uint16_t message_number,
                     std::uint8_t level, const trace_arg* args, std::size_t arg_count) = 0;

 private:
  std::uint8_t level_;
  std::uint32_t flags_;
};

// Opens a session for every provider registered under `control_guid` (all providers when
// null) and enables those already registered. Returns the session's logger handle.
logger_handle open_session(std::shared_ptr<trace_session> session, const guid* control_guid);
// Disables the providers of the session and forgets it; messages sent to it afterwards fail.
void close_session(logger_handle logger);
// Sends any request code to the providers of a session; returns the last callback status,
// or 4317 when no provider of the session is registered.
unsigned long send_session_request(logger_handle logger, int request_code);

// Reads HLV_TRACE once per process and opens its file session; done at first registration.
void open_environment_session_once();

}  // namespace hlv::tracing
