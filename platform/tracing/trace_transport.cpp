/*
 * Connects providers, which register a callback under a GUID, with sessions, which receive their
 * messages, within one process. The two may come in either order: whichever arrives second finds
 * the other in the registry and makes the enable call. The callback can then ask for the session's
 * level and flags by its handle, and messages sent with that handle go to the session's write().
 * One mutex guards both maps; callbacks and writes run on copies taken under it, after it is
 * released, because they may call back into these functions.
 */
#include "src/outside/trace_transport.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/tracing/trace_session.h"

namespace hlv::tracing {
namespace {

constexpr unsigned long status_not_found = 4317;  // no provider registered for the GUID
constexpr unsigned long status_invalid_handle = 6;

struct provider {
  control_callback callback;
  void* context;
  guid control_guid;
};

struct open_session_entry {
  std::shared_ptr<trace_session> session;
  std::optional<guid> control_guid;  // none: every provider
};

// Never destroyed: providers may unregister from static destructors of other libraries.
struct registry {
  std::mutex mutex;
  std::map<registration_handle, provider> providers;
  std::map<logger_handle, open_session_entry> sessions;
  // Registrations and loggers draw from the same counter; starting at 1 keeps 0 free to mean no
  // handle.
  std::uint64_t next_handle = 1;
};

registry& the_registry() {
  static registry* instance = new registry;
  return *instance;
}

bool applies(const open_session_entry& entry, const guid& control_guid) {
  return !entry.control_guid || *entry.control_guid == control_guid;
}

// The buffer handed to a provider's callback names the session by its logger handle.
unsigned long call_provider(const provider& p, int request_code, logger_handle logger) {
  // Must run without the registry mutex: a callback that asks for the level or flags locks it, and
  // std::mutex is not recursive. The buffer lives only until the callback returns.
  unsigned long buffer_size = sizeof(logger);
  logger_handle buffer = logger;
  return p.callback(request_code, p.context, &buffer_size, &buffer);
}

}  // namespace

std::string to_string(const guid& id) {
  // 32 hex digits, four hyphens, two braces and the NUL make 39.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.data1, id.data2,
                id.data3, id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6],
                id.data4[7]);
  return text;
}

bool operator==(const guid& a, const guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

unsigned long register_trace_guids(control_callback callback, void* context, const guid& control_guid,
                                   registration_handle* handle) {
  if (callback == nullptr || handle == nullptr) return status_invalid_parameter;
  // Comes before the lock because open_session takes the same mutex, and before the provider is
  // added, so that the loop below finds the new session and enables the provider for it.
  open_environment_session_once();
  registry& r = the_registry();
  provider p{callback, context, control_guid};
  std::vector<logger_handle> enabling;
  {
    // The provider is added and the sessions are listed under one lock. A session opened at the
    // same moment is thus seen either here or by open_session, never by both, and the pair gets
    // one enable call.
    std::lock_guard<std::mutex> lock(r.mutex);
    *handle = r.next_handle++;
    r.providers.emplace(*handle, p);
    for (const auto& [logger, entry] : r.sessions)
      if (applies(entry, control_guid)) enabling.push_back(logger);
  }
  for (logger_handle logger : enabling) call_provider(p, request_enable, logger);
  return status_success;
}

unsigned long unregister_trace_guids(registration_handle handle) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // An unknown or already removed handle gives status 6. The callback gets no disable request.
  return r.providers.erase(handle) == 1 ? status_success : status_invalid_handle;
}

logger_handle get_trace_logger_handle(void* buffer) {
  if (buffer == nullptr) return 0;
  return *static_cast<const logger_handle*>(buffer);
}

std::uint8_t get_trace_enable_level(logger_handle logger) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.sessions.find(logger);
  // A closed or unknown logger, 0 included, reads as level 0.
  return it == r.sessions.end() ? 0 : it->second.session->level();
}

std::uint32_t get_trace_enable_flags(logger_handle logger) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.sessions.find(logger);
  return it == r.sessions.end() ? 0 : it->second.session->flags();
}

unsigned long trace_message(logger_handle logger, std::uint32_t message_flags, const guid& source,
                            std::uint16_t message_number, std::uint8_t level, const trace_arg* args,
                            std::size_t arg_count) {
  std::shared_ptr<trace_session> session;
  {
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.sessions.find(logger);
    if (it == r.sessions.end()) return status_invalid_handle;
    // This reference keeps the session alive through write() even if close_session drops it from
    // the map meanwhile.
    session = it->second.session;
  }
  session->write(message_flags, source, message_number, level, args, arg_count);
  return status_success;
}

logger_handle open_session(std::shared_ptr<trace_session> session, const guid* control_guid) {
  registry& r = the_registry();
  std::vector<provider> enabling;
  logger_handle logger;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    logger = r.next_handle++;
    // The GUID is copied, so the caller's pointer is needed only during the call.
    open_session_entry entry{std::move(session), control_guid ? std::optional<guid>(*control_guid) : std::nullopt};
    for (const auto& [handle, p] : r.providers)
      if (applies(entry, p.control_guid)) enabling.push_back(p);
    // The entry must be in the map before the callbacks run, or their look-up of level and flags
    // would give 0. It is moved from here, so the matching above has to come first.
    r.sessions.emplace(logger, std::move(entry));
  }
  for (const provider& p : enabling) call_provider(p, request_enable, logger);
  return logger;
}

unsigned long send_session_request(logger_handle logger, int request_code) {
  registry& r = the_registry();
  std::vector<provider> targets;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.sessions.find(logger);
    if (it == r.sessions.end()) return status_invalid_handle;
    for (const auto& [handle, p] : r.providers)
      if (applies(it->second, p.control_guid)) targets.push_back(p);
  }
  // Remains 4317 when no provider matches. Otherwise the last callback decides: 5 followed by 0
  // returns 0. The map is sorted by handle, so providers are called in the order they registered.
  unsigned long status = status_not_found;
  for (const provider& p : targets) status = call_provider(p, request_code, logger);
  return status;
}

void close_session(logger_handle logger) {
  // Has to precede the erase: once the entry is gone, send_session_request returns 6 without
  // calling a provider. Closing an unknown logger does nothing.
  send_session_request(logger, request_disable);
  registry& r = the_registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.sessions.erase(logger);
}

}  // namespace hlv::tracing
