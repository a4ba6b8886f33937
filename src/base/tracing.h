// The module's trace statements.
//
//   ZRN_TRACE(2, config_store_manager, 63, "fetch of {0:s} failed: HTTP {1:d}", url, status);
//
// Levels: 1 critical, 2 error, 3 warning, 4 information. Message numbers are unique within
// a source component and run upward from 10. Arguments (at most three) are wide texts
// (wide_string or const zrn_wchar*), narrow texts (std::string or const char*) or 32-bit
// integers; a null text is sent as "NULL". While the provider is disabled a statement costs
// three relaxed loads and no call; the arguments are not evaluated.
//
// The text is for the trace catalogue, which the build extracts from these statements; the
// module sends only the source, the number and the values, so the text never reaches the
// binary. It names each value by position and kind: {0:w} a wide text, {0:s} a narrow
// text, {0:d} an integer; "{{" and "}}" stand for braces. The compiler checks that the text
// is a literal naming every value, and only those, with the kind the value is sent as.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "src/outside/trace_transport.h"
#include "zrn/wide_text.h"

namespace ZRNConfigManager::tracing {

enum class trace_source : std::uint8_t {
  cloud_config_client,
  config_manager_interface,
  config_requester,
  config_store_manager,
  payload,
  polling_processor,
  validation,
  base64,
};

// The provider's control record. The fields are atomics only so that a statement racing
// with the controller's callback is not a data race; they are read relaxed.
struct trace_control {
  trace_control* next = nullptr;
  std::atomic<hlv::tracing::registration_handle> registration_handle{0};
  std::atomic<hlv::tracing::logger_handle> logger_handle{0};
  std::atomic<std::uint8_t> enable_level{0};
  std::atomic<std::uint32_t> enable_flags{0};
  const hlv::tracing::guid* control_guid = nullptr;
};

// Not attached: `first` refers to the head itself. Attached: to the control record.
struct provider_list_head {
  std::atomic<const void*> first;
};

extern provider_list_head provider_list;
extern trace_control control_record;

const hlv::tracing::guid& provider_control_guid();

inline bool trace_enabled(int level) {
  if (provider_list.first.load(std::memory_order_relaxed) == &provider_list) return false;
  return (control_record.enable_flags.load(std::memory_order_relaxed) & 1u) != 0 &&
         control_record.enable_level.load(std::memory_order_relaxed) >= level;
}

// Load handling: fill the record, attach the list head, register with the transport.
void register_provider();
// Unload handling: unregister and return the head to the not-attached state.
void unregister_provider();
// The control callback given to registration.
unsigned long trace_control_callback(int request_code, void* context, unsigned long* buffer_size, void* buffer);

namespace detail {

inline hlv::tracing::trace_arg make_arg(const wide_string& text) {
  return {hlv::tracing::arg_kind::wide_text, text.c_str(), (text.size() + 1) * sizeof(zrn_wchar)};
}
inline hlv::tracing::trace_arg make_arg(const zrn_wchar* text) {
  static const zrn_wchar null_text[] = {'N', 'U', 'L', 'L', 0};
  if (text == nullptr) text = null_text;
  return {hlv::tracing::arg_kind::wide_text, text, (std::char_traits<zrn_wchar>::length(text) + 1) * sizeof(zrn_wchar)};
}
inline hlv::tracing::trace_arg make_arg(const std::string& text) {
  return {hlv::tracing::arg_kind::narrow_text, text.c_str(), text.size() + 1};
}
inline hlv::tracing::trace_arg make_arg(const char* text) {
  if (text == nullptr) text = "NULL";
  return {hlv::tracing::arg_kind::narrow_text, text, std::char_traits<char>::length(text) + 1};
}
inline hlv::tracing::trace_arg make_arg(const std::int32_t& value) {
  return {hlv::tracing::arg_kind::int32, &value, sizeof value};
}

void send(trace_source source, std::uint16_t message_number, std::uint8_t level,
          const hlv::tracing::trace_arg* args, std::size_t count);

// Integers of other widths are sent as their 32-bit value; bool and char are not integers here.
template <typename T>
using int_arg_t = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                       !std::is_same_v<T, std::int32_t>,
                                   std::int32_t>;
template <typename T>
int_arg_t<T> normalise(T value) {
  return static_cast<std::int32_t>(value);
}
inline const wide_string& normalise(const wide_string& v) { return v; }
inline const zrn_wchar* normalise(const zrn_wchar* v) { return v; }
inline const std::string& normalise(const std::string& v) { return v; }
inline const char* normalise(const char* v) { return v; }
inline std::int32_t normalise(std::int32_t v) { return v; }

// The kind letter of the text's placeholder for a value of type T.
template <typename T>
constexpr char kind_of() {
  using sent = std::decay_t<decltype(normalise(std::declval<const T&>()))>;
  if constexpr (std::is_same_v<sent, wide_string> || std::is_same_v<sent, const zrn_wchar*>) return 'w';
  else if constexpr (std::is_same_v<sent, std::string> || std::is_same_v<sent, const char*>) return 's';
  else return 'd';
}

template <char... Kinds>
struct value_kinds {
  static constexpr bool named_by(const char* text) {
    constexpr char kinds[] = {Kinds..., 0};
    constexpr int count = sizeof...(Kinds);
    unsigned int named = 0;
    for (const char* c = text; *c != 0; ++c) {
      if (*c == '}') {
        if (c[1] != '}') return false;
        ++c;
      } else if (*c == '{') {
        if (c[1] == '{') {
          ++c;
          continue;
        }
        const int index = c[1] - '0';
        if (index < 0 || index >= count || c[2] != ':' || c[3] != kinds[index] || c[4] != '}') return false;
        named |= 1u << index;
        c += 4;
      }
    }
    return named == (1u << count) - 1;
  }
};

// Declared only: its type, in an unevaluated operand, carries the kinds of a statement's values.
template <typename... Values>
value_kinds<kind_of<Values>()...> kinds_of(const Values&...);

template <typename... Values>
void emit_normalised(trace_source source, std::uint16_t number, std::uint8_t level, const Values&... values) {
  static_assert(sizeof...(Values) <= 3, "a trace statement carries at most three values");
  if constexpr (sizeof...(Values) == 0) {
    send(source, number, level, nullptr, 0);
  } else {
    const hlv::tracing::trace_arg args[] = {make_arg(values)...};
    send(source, number, level, args, sizeof...(Values));
  }
}

}  // namespace detail

// One message to the controller that enabled the provider. Callers test trace_enabled first
// (ZRN_TRACE does).
template <typename... Values>
void emit_trace(trace_source source, std::uint16_t message_number, std::uint8_t level, const Values&... values) {
  detail::emit_normalised(source, message_number, level, detail::normalise(values)...);
}

}  // namespace ZRNConfigManager::tracing

#define ZRN_TRACE(level, source, number, text, ...)                                                \
  do {                                                                                             \
    static_assert(decltype(::ZRNConfigManager::tracing::detail::kinds_of(__VA_ARGS__))::named_by("" text), \
                  "a trace text names every value, and only those, as {position:kind}, kind w, s or d"); \
    if (::ZRNConfigManager::tracing::trace_enabled(level))                                         \
      ::ZRNConfigManager::tracing::emit_trace(::ZRNConfigManager::tracing::trace_source::source,   \
                                              (number), (level), ##__VA_ARGS__);                   \
  } while (0)
