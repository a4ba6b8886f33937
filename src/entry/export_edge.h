// What every plain exported function does at its edge. An exception crossing a C boundary
// ends the caller (a managed caller cannot catch it), so each function catches everything,
// traces it at level 1 and reports 1.
#pragma once

#include <cstdint>
#include <exception>

#include "src/base/tracing.h"
#include "zrn/return_codes.h"
#include "zrn/wide_text.h"

namespace ZRNConfigManager::exports {

// The exported function an exception escaped from; each has a level-1 trace of its own
// (source config_manager_interface, numbers 40 to 55: the first-time-use facade has no
// source of its own), one row of a table in export_edge.cpp.
enum class entry_point : std::uint16_t {
  auto_discovery_by_email,
  bootstrap_config_store_by_email,
  bootstrap_config_store_by_email_for_csharp,
  bootstrap_config_store_by_store,
  get_store_url,
  sync_app_config_settings,
  initialise_interface_object,
  force_sync,
  get_last_sync,
  get_polling_interval,
  override_polling_interval,
  remove_override_polling_interval,
  setup_update_processor,
  teardown_update_processor,
  initialise_config_manager_object,
  get_store_outcomes,
  last = get_store_outcomes,  // a new entry point goes above and takes this name
};

void trace_escaped_exception(entry_point where, const char* what) noexcept;

// Runs `body`; an exception becomes `on_failure` with a level-1 trace naming the entry point.
template <typename Result, typename Body>
Result guarded(entry_point where, Result on_failure, Body body) noexcept {
  try {
    return body();
  } catch (const std::exception& failure) {
    trace_escaped_exception(where, failure.what());
  } catch (...) {
    trace_escaped_exception(where, nullptr);
  }
  return on_failure;
}

template <typename Body>
void guarded(entry_point where, Body body) noexcept {
  guarded(where, 0, [&] {
    body();
    return 0;
  });
}

// Copies `text` and its terminator into `buffer` of `capacity` UTF-16 units. False, with an
// empty text when the buffer can hold one, when the buffer is null or too small; never
// writes beyond the capacity.
bool copy_bounded(const wide_string& text, zrn_wchar* buffer, int capacity) noexcept;

}  // namespace ZRNConfigManager::exports
