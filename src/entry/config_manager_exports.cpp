// The config manager facade's plain exported functions. Each copies its text arguments,
// obtains the shared facade and forwards to it; arguments are checked first, so a rejected
// call does nothing.
#include <climits>
#include <set>
#include <stdexcept>

#include "src/entry/export_edge.h"
#include "src/operation/published_outcomes.h"
#include "src/util/text_conversions.h"
#include "zrn/config_manager.h"
#include "zrn/config_manager_interface.h"

using ZRNConfigManager::config_manager_interface;
using ZRNConfigManager::wide_string;
using ZRNConfigManager::exports::copy_bounded;
using ZRNConfigManager::exports::entry_point;
using ZRNConfigManager::exports::guarded;
namespace codes = ZRNConfigManager::codes;

namespace {

config_manager_interface& facade() { return *config_manager_interface::get_config_manager_shared_object(); }

}  // namespace

extern "C" {

int HlvForceSync(int count, const zrn_wchar* const* stores) {
  return guarded(entry_point::force_sync, codes::bad_argument, [&] {
    if (count > 0 && stores == nullptr) return codes::bad_argument;
    // Repeated URLs collapse into one element; count <= 0 gives an empty set, never null.
    std::set<wide_string> set;
    for (int i = 0; i < count; ++i) {
      if (stores[i] == nullptr) return codes::bad_argument;
      set.emplace(stores[i]);
    }
    return facade().force_sync(&set);
  });
}

int HlvGetLastSync(zrn_wchar* text, int capacity) {
  // An empty text first, so that a failure below never leaves the caller's old contents.
  copy_bounded(wide_string(), text, capacity);
  return guarded(entry_point::get_last_sync, codes::bad_argument, [&] {
    wide_string last_sync;
    const int code = facade().get_last_sync(&last_sync);
    return copy_bounded(last_sync, text, capacity) ? code : codes::bad_argument;
  });
}

int HlvGetPollingInterval(int* interval) {
  return guarded(entry_point::get_polling_interval, codes::bad_argument, [&] {
    if (interval == nullptr) return codes::bad_argument;
    return facade().get_polling_interval(interval);
  });
}

int HlvOverridePollingInterval(long interval) {
  return guarded(entry_point::override_polling_interval, codes::bad_argument,
                 [&] { return facade().override_polling_interval(interval); });
}

int HlvRemoveOverridePollingInterval(void) {
  return guarded(entry_point::remove_override_polling_interval, codes::bad_argument,
                 [] { return facade().remove_override_polling_interval(); });
}

void HlvSetupUpdateProcessor(void) {
  guarded(entry_point::setup_update_processor, [] { facade().setup_update_processor(); });
}

void HlvTeardownUpdateProcessor(void) {
  guarded(entry_point::teardown_update_processor, [] { facade().teardown_update_processor(); });
}

zrn_config_manager* _initialiseConfigManagerObject(void) {
  return guarded(entry_point::initialise_config_manager_object, static_cast<zrn_config_manager*>(nullptr),
                 [] { return config_manager_interface::get_config_manager_shared_object(); });
}

int HlvGetStoreOutcomes(zrn_wchar* outcomes, int capacity) {
  // An empty text first, so that a failure below never leaves the caller's old contents.
  copy_bounded(wide_string(), outcomes, capacity);
  return guarded(entry_point::get_store_outcomes, codes::bad_argument, [&] {
    const wide_string text = ZRNConfigManager::to_wide(ZRNConfigManager::store_outcomes_json());
    if (copy_bounded(text, outcomes, capacity)) return codes::success;
    // The needed capacity, negated: no code is negative, so a size never reads as one.
    if (text.size() >= static_cast<std::size_t>(INT_MAX))
      throw std::length_error("the outcomes text is longer than a capacity can tell");  // traced, 1
    return -static_cast<int>(text.size() + 1);
  });
}

}  // extern "C"
