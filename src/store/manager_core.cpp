// The manager itself: construction, the feature flag, the deployments to try, the client
// factories and the one claimant of the app settings.
#include "zrn/config_store_manager.h"

#include <cstdlib>
#include <memory>

#include "src/outside/machine_registry.h"
#include "src/util/text_conversions.h"
#include "src/base/module_constants.h"
#include "src/base/tracing.h"
#include "src/outside/settings_interface.h"
#include "src/store/service_endpoint.h"
#include "src/validation/key_fetch.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

// Follows the store's encoded segment in build_client_with_store, so a change here changes the
// resource asked for on each deployment.
constexpr char store_config_suffix[] = "/product/tessary/os/windows";

// The environment is read on the first call only; a later change to the variable has no effect in
// this process. strtol stops at the first non-digit, so "12x" gives 12 and "abc" gives 0. A value
// outside 1 to 64 is replaced by 8 rather than clamped: 65 gives 8, not 64.
int parallelism_from_environment() {
  static const int parallelism = [] {
    const char* text = std::getenv("HLV_FETCH_PARALLELISM");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 && value <= 64 ? static_cast<int>(value) : 8;
  }();
  return parallelism;
}

}  // namespace

// The requester stays the caller's; it is stored as a raw pointer and handed to each client built.
// With max_fetch_attempts at 2, fetch_and_verify queries a deployment a second time only when the
// first answer fell outside its validity window.
config_store_manager::config_store_manager(IRequester* r)
    : settings_store(Settings::SettingsInterface::GetSettingsSharedObject()),
      requester(r),
      max_fetch_attempts(2),
      fetch_parallelism(parallelism_from_environment()),
      key_fetch_state(std::make_unique<key_fetch>()) {
  settings_store->InitSettingsOrder(Settings::user_settings_first);
}

// The delegated constructor runs with a null requester, so the owned one must be put in place here
// before a client is built.
config_store_manager::config_store_manager() : config_store_manager(nullptr) {
  own_requester = std::make_unique<config_requester>();
  requester = own_requester.get();
}

config_store_manager::~config_store_manager() = default;

// Turns the settings store's convention round: its 0 for success becomes 1 here, and any other
// code becomes 0.
int config_store_manager::get_feature_flag(bool* enabled) {
  return settings_store->GetFeatureFlag(Settings::names::feature_flag, enabled) == 0 ? 1 : 0;
}

int config_store_manager::is_feature_flag_enabled() {
  // Whether the store answered does not matter: an unreadable flag stays off.
  bool enabled = false;
  get_feature_flag(&enabled);
  return enabled ? 1 : 0;
}

// More than a read: with a single claimant it also writes the app settings path. store_url is set
// before that write, so it is filled even when settings_not_writable is returned; message is set
// only for several claimants.
int config_store_manager::get_store_url(wide_string& store_url, wide_string& message) {
  ZRN_TRACE(4, config_store_manager, 20, "store URL of the app settings requested");
  std::set<wide_string> claimants;
  const int listed = reported_claimants(&claimants);
  if (listed != 0) {
    ZRN_TRACE(1, config_store_manager, 420, "stored claimants could not be listed (settings store code {0:d})", listed);
    return codes::bad_argument;
  }
  if (claimants.empty()) {
    ZRN_TRACE(1, config_store_manager, 21, "no store claims the app settings");
    return codes::no_claimant;
  }
  if (claimants.size() > 1) {
    message = conflict_message;
    return codes::several_claimants;
  }
  // One claimant is always a stored one: an unsaved claimant is only noted beside another.
  store_url = *claimants.begin();
  ZRN_TRACE(3, config_store_manager, 22, "{0:w} claims the app settings", store_url);
  // Reporting the claimant also points the app settings at it again.
  if (set_config_store_category_path(store_url) != 1) return codes::settings_not_writable;
  return codes::success;
}

// The caller owns the returned client; fetch_from_endpoints holds it in a unique_ptr for one
// deployment's attempts.
CloudConfigClient* config_store_manager::build_client_with_domain(const std::string& base, const std::string& path) {
  ZRN_TRACE(4, config_store_manager, 23, "building a discovery client for {0:s}", base);
  CloudConfigBuilder builder;
  builder.base_uri(base)->connect_timeout(1)->append_path(path)->build();
  ZRN_TRACE(4, config_store_manager, 24, "discovery client built");
  return new CloudConfigClient(builder, requester);
}

CloudConfigClient* config_store_manager::build_client_with_store(const std::string& base, const std::string& path) {
  ZRN_TRACE(4, config_store_manager, 25, "building a store configuration client for {0:s}", base);
  CloudConfigBuilder builder;
  // The order of the two appends matters: the store segment comes first, then the fixed suffix.
  builder.base_uri(base)->connect_timeout(1)->append_path(path)->append_path(store_config_suffix)->build();
  ZRN_TRACE(4, config_store_manager, 26, "store configuration client built");
  return new CloudConfigClient(builder, requester);
}

CloudConfigClient* config_store_manager::build_client_signature(const std::string& url) {
  ZRN_TRACE(4, config_store_manager, 27, "building a public key client for {0:s}", url);
  CloudConfigBuilder builder;
  builder.base_uri(url)->connect_timeout(1)->build();
  ZRN_TRACE(4, config_store_manager, 28, "public key client built");
  return new CloudConfigClient(builder, requester);
}

// The caller deletes the list but not the endpoints it points to. Production comes first, so
// fetch_from_endpoints asks staging only when production gave no answer, and a store then counts
// as refused only if both refuse it.
std::list<ServiceEndpoint*>* config_store_manager::active_endpoints() {
  auto* endpoints = new std::list<ServiceEndpoint*>{production_endpoint};
  // Read before every fetch and discovery, so that an administrator's change needs no restart.
  if (hlv::registry::staging_switch_on()) endpoints->push_back(staging_endpoint);
  return endpoints;
}

// One unusable deployment makes the whole result false, even if the other is fine.
bool config_store_manager::active_endpoints_usable() {
  std::unique_ptr<std::list<ServiceEndpoint*>> endpoints(active_endpoints());
  for (const ServiceEndpoint* endpoint : *endpoints)
    if (!endpoint_usable(*endpoint)) return false;
  return true;
}

}  // namespace ZRNConfigManager
