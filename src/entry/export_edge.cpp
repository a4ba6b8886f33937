/*
 * Turns an exception that reached the edge of an exported function into a trace, and copies text
 * into fixed buffers that callers own. The guarded templates catch the exception and pass its
 * entry point to trace_escaped_exception, which uses the enumeration value as an index into a
 * constant table of trace functions. That lookup holds only while the rows follow the enumeration,
 * so a compile-time check ties the two together. The bounded copy is independent of the table and
 * reports failure by its result. Both functions are noexcept, since they run where an exception
 * must go no further.
 */
#include "src/entry/export_edge.h"

#include <algorithm>
#include <iterator>

namespace ZRNConfigManager::exports {

namespace {

// The lookup goes by position and does not read `where`, which is there for the compile-time
// check. `trace` is a plain function pointer: the lambdas below capture nothing, so they convert
// to it and the table can be constexpr.
struct escaped_exception_trace {
  entry_point where;
  void (*trace)(const char* what);
};

// One row per entry point, in the enumeration's order. Each row keeps a statement of its
// own: the trace catalogue reads a number and a text at every statement, so one statement
// with a number chosen at run time could not be decoded.
constexpr escaped_exception_trace escaped_exception_traces[] = {
    {entry_point::auto_discovery_by_email,
     [](const char* what) {
       // `what` is null when the escaped exception was not derived from std::exception; guarded
       // has no text to pass then.
       ZRN_TRACE(1, config_manager_interface, 40, "HlvAutoDiscoveryByEmail failed and returned 1: {0:s}", what);
     }},
    {entry_point::bootstrap_config_store_by_email,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 41, "HlvBootstrapConfigStoreByEmail failed and returned 1: {0:s}", what);
     }},
    {entry_point::bootstrap_config_store_by_email_for_csharp,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 42,
                 "HlvBootstrapConfigStoreByEmailForCSharp failed and returned 1: {0:s}", what);
     }},
    {entry_point::bootstrap_config_store_by_store,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 43, "HlvBootstrapConfigStoreByStore failed and returned 1: {0:s}", what);
     }},
    {entry_point::get_store_url,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 44, "HlvGetStoreURL failed and returned 1: {0:s}", what);
     }},
    {entry_point::sync_app_config_settings,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 45, "HlvSyncAppConfigSettings failed and returned 1: {0:s}", what);
     }},
    {entry_point::initialise_interface_object,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 46,
                 "_initialiseInterfaceObject failed and returned no object: {0:s}", what);
     }},
    {entry_point::force_sync,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 47, "HlvForceSync failed and returned 1: {0:s}", what);
     }},
    {entry_point::get_last_sync,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 48, "HlvGetLastSync failed and returned 1: {0:s}", what);
     }},
    {entry_point::get_polling_interval,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 49, "HlvGetPollingInterval failed and returned 1: {0:s}", what);
     }},
    {entry_point::override_polling_interval,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 50, "HlvOverridePollingInterval failed and returned 1: {0:s}", what);
     }},
    {entry_point::remove_override_polling_interval,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 51,
                 "HlvRemoveOverridePollingInterval failed and returned 1: {0:s}", what);
     }},
    {entry_point::setup_update_processor,
     [](const char* what) {
       // This function and the teardown return void, so their texts name no returned code.
       ZRN_TRACE(1, config_manager_interface, 52, "HlvSetupUpdateProcessor failed: {0:s}", what);
     }},
    {entry_point::teardown_update_processor,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 53, "HlvTeardownUpdateProcessor failed: {0:s}", what);
     }},
    {entry_point::initialise_config_manager_object,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 54,
                 "_initialiseConfigManagerObject failed and returned no object: {0:s}", what);
     }},
    {entry_point::get_store_outcomes,
     [](const char* what) {
       ZRN_TRACE(1, config_manager_interface, 55, "HlvGetStoreOutcomes failed and returned 1: {0:s}", what);
     }},
};

// Walks the rows and compares each one's enumeration value with its position. Were rows 3 and 4
// swapped, the row at position 3 would hold value 4 and the result would be false.
constexpr bool one_row_per_entry_point_in_order() {
  std::size_t index = 0;
  for (const escaped_exception_trace& row : escaped_exception_traces)
    if (static_cast<std::size_t>(row.where) != index++) return false;
  // Catches rows missing at the end, which the loop cannot see: the last enumerator is 15, so 16
  // rows are required, and a table of 15 leaves index at 15.
  return index == static_cast<std::size_t>(entry_point::last) + 1;
}
static_assert(one_row_per_entry_point_in_order(), "every entry point has its row, in the enumeration's order");

}  // namespace

void trace_escaped_exception(entry_point where, const char* what) noexcept {
  // The trace itself must not throw out of a noexcept edge.
  try {
    // The index is not checked at run time, so `where` must be one of the named enumerators; the
    // assertion above guarantees a row for each.
    escaped_exception_traces[static_cast<std::size_t>(where)].trace(what);
  } catch (...) {
  }
}

// The text is copied whole or not at all; a text that does not fit is not truncated.
bool copy_bounded(const wide_string& text, zrn_wchar* buffer, int capacity) noexcept {
  // Must come before the cast below, which would turn a negative capacity into a very large
  // unsigned one.
  if (buffer == nullptr || capacity <= 0) return false;
  // Equality is refused too, because the terminator needs a unit: a capacity of 5 takes 4 units of
  // text, and a text of 5 is rejected.
  if (text.size() >= static_cast<unsigned int>(capacity)) {
    buffer[0] = 0;
    return false;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return true;
}

}  // namespace ZRNConfigManager::exports
