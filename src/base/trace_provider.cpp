/*
 * Turns a controller's requests into the control record that trace statements test, and sends
 * their messages on to the transport. register_provider attaches the record and registers the
 * callback; an enable request fills in logger, level and flags, and a disable request sets them to
 * zero. send() then uses the stored logger and the GUID of the statement's source. The record
 * holds one logger, so a second session's enable replaces the first.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/base/tracing.h"
#include "zrn/trace_sources.h"

namespace ZRNConfigManager::tracing {
namespace {

constexpr std::uint32_t message_flags = 0x2B;  // sequence number, message GUID, time stamp, system info

hlv::tracing::guid parse_guid(const char* text) {
  hlv::tracing::guid id{};
  // Starts at zero so that fields sscanf does not reach stay 0. Scanning goes through unsigned int
  // because %x writes that type. "{00000001-0002-0003-0405-060708090A0B}" gives data1 to data3 as
  // 1, 2, 3 and data4 as the bytes 04 to 0B.
  unsigned int d[11] = {};
  std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6],
              &d[7], &d[8], &d[9], &d[10]);
  id.data1 = d[0];
  id.data2 = static_cast<std::uint16_t>(d[1]);
  id.data3 = static_cast<std::uint16_t>(d[2]);
  for (int i = 0; i < 8; ++i) id.data4[i] = static_cast<std::uint8_t>(d[3 + i]);
  return id;
}

// send() indexes `ids` by the value of trace_source, so trace_sources must keep the order of that
// enumeration: base64 has the value 7 and needs its GUID in entry 7.
struct source_table {
  hlv::tracing::guid ids[std::size(trace_sources)];
  source_table() {
    for (std::size_t i = 0; i < std::size(trace_sources); ++i) ids[i] = parse_guid(trace_sources[i].guid);
  }
};

const source_table& sources() {
  static const source_table table;
  return table;
}

}  // namespace

provider_list_head provider_list{&provider_list};
trace_control control_record;
const hlv::tracing::guid& provider_control_guid() {
  static const hlv::tracing::guid id = parse_guid(trace_provider_control_guid);
  return id;
}

unsigned long trace_control_callback(int request_code, void* context, unsigned long* buffer_size, void* buffer) {
  auto* record = static_cast<trace_control*>(context);
  if (buffer_size != nullptr) *buffer_size = 0;
  hlv::tracing::logger_handle logger = 0;
  std::uint8_t level = 0;
  std::uint32_t flags = 0;
  if (request_code == hlv::tracing::request_enable) {
    // A null buffer gives logger 0, for which the transport reports level 0 and flags 0, so
    // tracing stays off.
    logger = hlv::tracing::get_trace_logger_handle(buffer);
    level = hlv::tracing::get_trace_enable_level(logger);
    flags = hlv::tracing::get_trace_enable_flags(logger);
  } else if (request_code != hlv::tracing::request_disable) {
    // Leaves before the stores, so an unknown code does not change what is enabled.
    return hlv::tracing::status_invalid_parameter;
  }
  // Relaxed stores give other threads no order, so a racing statement may see old and new fields
  // mixed. If it sends with logger 0 or a closed one, trace_message refuses the message and it is
  // dropped.
  record->logger_handle.store(logger, std::memory_order_relaxed);
  record->enable_flags.store(flags, std::memory_order_relaxed);
  record->enable_level.store(level, std::memory_order_relaxed);
  return hlv::tracing::status_success;
}

void register_provider() {
  control_record.next = nullptr;
  // The reset must come before registration, which may call the callback at once for a session
  // already open; resetting later would wipe out that enable.
  control_record.logger_handle.store(0, std::memory_order_relaxed);
  control_record.enable_level.store(0, std::memory_order_relaxed);
  control_record.enable_flags.store(0, std::memory_order_relaxed);
  control_record.control_guid = &provider_control_guid();
  provider_list.first.store(&control_record, std::memory_order_relaxed);
  // Parses the source GUIDs now rather than during the first message.
  sources();
  for (trace_control* record = &control_record; record != nullptr; record = record->next) {
    hlv::tracing::registration_handle handle = 0;
    // A failed registration leaves tracing disabled; nothing else depends on it.
    hlv::tracing::register_trace_guids(&trace_control_callback, record, *record->control_guid, &handle);
    // The handle is still 0 if registration failed, and unregister_provider skips such a record.
    record->registration_handle.store(handle, std::memory_order_relaxed);
  }
}

void unregister_provider() {
  // Not attached, so a second call, or one without registration, does nothing.
  if (provider_list.first.load(std::memory_order_relaxed) == &provider_list) return;
  for (trace_control* record = &control_record; record != nullptr; record = record->next) {
    hlv::tracing::registration_handle handle = record->registration_handle.load(std::memory_order_relaxed);
    if (handle != 0) {
      hlv::tracing::unregister_trace_guids(handle);
      record->registration_handle.store(0, std::memory_order_relaxed);
    }
  }
  // From here trace_enabled returns false at its first test, whatever level and flags the record
  // still holds.
  provider_list.first.store(&provider_list, std::memory_order_relaxed);
}

namespace detail {

void send(trace_source source, std::uint16_t message_number, std::uint8_t level, const hlv::tracing::trace_arg* args,
          std::size_t count) {
  // A failed message is ignored, as every statement does.
  hlv::tracing::trace_message(control_record.logger_handle.load(std::memory_order_relaxed), message_flags,
                              sources().ids[static_cast<std::size_t>(source)], message_number, level, args, count);
}

}  // namespace detail
}  // namespace ZRNConfigManager::tracing
