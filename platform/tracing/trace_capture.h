// In-process trace controller: enables a registered provider into memory, so a test can
// enable, disable and read back exactly what the provider sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "src/outside/trace_transport.h"

namespace hlv::tracing {

using decoded_arg = std::variant<std::u16string, std::string, std::int32_t>;

struct trace_record {
  std::chrono::system_clock::time_point time;
  std::uint8_t level;
  guid source;
  std::uint16_t message_number;
  std::uint32_t message_flags;
  std::vector<decoded_arg> args;
};

class capture_session {
 public:
  // A session for the provider with this control GUID; it enables nothing until enable().
  explicit capture_session(const guid& control_guid);
  ~capture_session();  // disables the provider when still enabled
  capture_session(const capture_session&) = delete;
  capture_session& operator=(const capture_session&) = delete;

  // Sends request code 4 with this level and these flags; returns the callback's status, or
  // 4317 (no such provider) when nothing registered the GUID.
  unsigned long enable(std::uint8_t level, std::uint32_t flags);
  unsigned long disable();
  // Any request code, for testing how the provider answers codes it does not know.
  unsigned long send_request(int request_code);

  std::vector<trace_record> records() const;
  void clear();

 private:
  struct state;
  std::shared_ptr<state> state_;
};

}  // namespace hlv::tracing
