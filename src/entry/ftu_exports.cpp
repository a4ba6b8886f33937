// The first-time-use facade's plain exported functions. Each copies its text arguments,
// obtains the shared facade and forwards to it; arguments are checked first, so a rejected
// call does nothing.
#include <map>
#include <set>
#include <vector>

#include "src/entry/export_edge.h"
#include "zrn/config_manager.h"
#include "zrn/ftu_processor_interface.h"

using ZRNConfigManager::ftu_processor_interface;
using ZRNConfigManager::wide_string;
using ZRNConfigManager::exports::copy_bounded;
using ZRNConfigManager::exports::entry_point;
using ZRNConfigManager::exports::guarded;
namespace codes = ZRNConfigManager::codes;

namespace {

ftu_processor_interface& facade() { return *ftu_processor_interface::get_ftu_processor_shared_object(); }

}  // namespace

extern "C" {

int HlvAutoDiscoveryByEmail(const zrn_wchar* email, zrn_store_set* stores) {
  return guarded(entry_point::auto_discovery_by_email, codes::bad_argument, [&] {
    if (email == nullptr || stores == nullptr) return codes::bad_argument;
    return facade().auto_discovery_by_email(wide_string(email), stores);
  });
}

int HlvBootstrapConfigStoreByEmail(const zrn_wchar* email, zrn_store_map* stores) {
  return guarded(entry_point::bootstrap_config_store_by_email, codes::bad_argument, [&] {
    if (email == nullptr || stores == nullptr) return codes::bad_argument;
    return facade().bootstrap_config_store_by_email(wide_string(email), stores);
  });
}

int HlvBootstrapConfigStoreByEmailForCSharp(const zrn_wchar* email, int count, const zrn_wchar* const* store_urls,
                                            int* values) {
  return guarded(entry_point::bootstrap_config_store_by_email_for_csharp, codes::bad_argument, [&] {
    if (email == nullptr) return codes::bad_argument;
    if (count > 0 && (store_urls == nullptr || values == nullptr)) return codes::bad_argument;
    std::vector<wide_string> urls;
    if (count > 0) urls.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (store_urls[i] == nullptr) return codes::bad_argument;
      urls.emplace_back(store_urls[i]);
    }
    // A URL given more than once keeps the value of its last occurrence.
    std::map<wide_string, int> stores;
    for (int i = 0; i < count; ++i) stores[urls[i]] = values[i];
    const int code = facade().bootstrap_config_store_by_email(wide_string(email), &stores);
    // Every occurrence of a URL receives its one result. The bootstrap never removes a key;
    // should one be missing all the same, that position keeps what the caller passed.
    for (int i = 0; i < count; ++i) {
      auto found = stores.find(urls[i]);
      if (found != stores.end()) values[i] = found->second;
    }
    return code;
  });
}

int HlvBootstrapConfigStoreByStore(const zrn_wchar* store_url) {
  return guarded(entry_point::bootstrap_config_store_by_store, codes::bad_argument, [&] {
    if (store_url == nullptr) return codes::bad_argument;
    return facade().bootstrap_config_store_by_store(wide_string(store_url));
  });
}

int HlvGetStoreURL(zrn_wchar* store_url, int store_url_capacity, zrn_wchar* message, int message_capacity) {
  // Empty texts first, so that a failure below never leaves the caller's old contents.
  copy_bounded(wide_string(), store_url, store_url_capacity);
  copy_bounded(wide_string(), message, message_capacity);
  return guarded(entry_point::get_store_url, codes::bad_argument, [&] {
    wide_string url;
    wide_string text;
    const int code = facade().get_store_url(url, text);
    const bool url_copied = copy_bounded(url, store_url, store_url_capacity);
    const bool message_copied = copy_bounded(text, message, message_capacity);
    return url_copied && message_copied ? code : codes::bad_argument;
  });
}

int HlvSyncAppConfigSettings(zrn_store_set* stores) {
  return guarded(entry_point::sync_app_config_settings, codes::bad_argument, [&] {
    if (stores == nullptr) return codes::bad_argument;
    return facade().force_sync(stores);
  });
}

zrn_ftu_processor* _initialiseInterfaceObject(void) {
  return guarded(entry_point::initialise_interface_object, static_cast<zrn_ftu_processor*>(nullptr),
                 [] { return ftu_processor_interface::get_ftu_processor_shared_object(); });
}

}  // extern "C"
