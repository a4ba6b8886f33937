// Event-tracing transport: the platform facility behind the module's trace provider.
//
// It mirrors the provider side of a system tracing service. A provider registers a control
// GUID with a control callback; a controller (a session) enables it with a level and flag
// bits by calling that callback with request code 4 and a buffer that names the session,
// and disables it with request code 5. The provider then sends one message per trace
// statement. Two controllers exist: the HLV_TRACE environment variable (read at the first
// registration, a JSON-lines file) and capture_session (trace_capture.h), for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hlv::tracing {

struct guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string to_string(const guid& id);
bool operator==(const guid& a, const guid& b);

using registration_handle = std::uint64_t;
using logger_handle = std::uint64_t;

inline constexpr int request_enable = 4;
inline constexpr int request_disable = 5;
inline constexpr unsigned long status_success = 0;
inline constexpr unsigned long status_invalid_parameter = 87;

// Called by a controller, on the controller's thread. `buffer` identifies the session and is
// meaningful only to get_trace_logger_handle.
using control_callback = unsigned long (*)(int request_code, void* context, unsigned long* buffer_size,
                                           void* buffer);

// Registers a provider and, when a controller already has a session for its control GUID,
// enables it at once (the callback runs before this returns). Thread-safe.
unsigned long register_trace_guids(control_callback callback, void* context, const guid& control_guid,
                                   registration_handle* handle);
unsigned long unregister_trace_guids(registration_handle handle);

logger_handle get_trace_logger_handle(void* buffer);
std::uint8_t get_trace_enable_level(logger_handle logger);
std::uint32_t get_trace_enable_flags(logger_handle logger);

enum class arg_kind : std::uint8_t { wide_text, narrow_text, int32 };

// One (pointer, byte length) pair of a message, with its kind so that a consumer can decode
// it without the provider's format information. Texts include their terminating NUL.
struct trace_arg {
  arg_kind kind;
  const void* data;
  std::size_t size;
};

// Sends one message to the session `logger`. `level` travels with the message because this
// transport has no separate format information. Returns 0, or an error when the session is
// gone; providers ignore the result.
unsigned long trace_message(logger_handle logger, std::uint32_t message_flags, const guid& source,
                            std::uint16_t message_number, std::uint8_t level, const trace_arg* args,
                            std::size_t arg_count);

}  // namespace hlv::tracing
