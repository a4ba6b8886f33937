// The engine itself: construction, the feature flag, the deployments to try, the client
// factories, the contexts of the shell's operations and the one claimant of the app settings.
#include "src/store/store_engine.h"

#include <cstdlib>
#include <typeinfo>
#include <memory>

#include "src/base/module_constants.h"
#include "src/base/tracing.h"
#include "src/outside/machine_registry.h"
#include "src/outside/settings_interface.h"
#include "src/store/settled_writes.h"
#include "src/store/shell_access.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

constexpr char store_config_suffix[] = "/product/tessary/os/windows";

// The environment is read once, on the first call; later changes have no effect. A text without a
// leading number, or a number outside 1 to largest_fetch_parallelism, gives the default instead of
// the nearest limit.
int parallelism_from_environment() {
  static const int parallelism = [] {
    const char* text = std::getenv("HLV_FETCH_PARALLELISM");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 && value <= largest_fetch_parallelism ? static_cast<int>(value) : default_fetch_parallelism;
  }();
  return parallelism;
}

}  // namespace

// The periodic token starts as the one for module unload and stays so until poll_with replaces it.
store_engine::store_engine(config_store_manager& shell, std::set<wide_string>& unsaved_claimants)
    : shell_(shell),
      fetch_parallelism_(parallelism_from_environment()),
      periodic_cancellation_(module_unload_cancellation().token()),
      unsaved_claimants_(unsaved_claimants) {}

store_engine::~store_engine() = default;

// The engine pointer is followed unchecked, so the shell must already have its engine.
store_engine& store_engine::of(config_store_manager& manager) { return *(manager.*shell_access::engine_member); }

// Compares the exact type: a shell of a derived class gives null, so that callers know to go
// through the shell's own methods, which the subclass may have replaced.
store_engine* store_engine::of_own_type(config_store_manager& manager) {
  return typeid(manager) == typeid(config_store_manager) ? &of(manager) : nullptr;
}

// Made on first use and owned by the engine; the caller must not delete it.
IRequester* store_engine::own_requester() {
  if (!own_requester_) own_requester_ = std::make_unique<config_requester>();
  return own_requester_.get();
}

// The token is replaced under periodic_lock_, and whoever reads it from another thread needs the
// same lock.
void store_engine::poll_with(const cancellation_token& cancellation) {
  std::lock_guard<std::mutex> guard(periodic_lock_);
  periodic_cancellation_ = cancellation;
}

// Takes the module's unload token, not the one given to poll_with, so cancelling the poller's
// token does not by itself stop an operation that a caller started.
operation_context store_engine::caller_context(operation_kind kind) {
  return operation_context(kind, module_unload_cancellation().token(), false);
}

// The store answers 0 for success; this method answers 1 for success and 0 for any failure.
int store_engine::get_feature_flag(bool* enabled) {
  return settings().GetFeatureFlag(Settings::names::feature_flag, enabled) == 0 ? 1 : 0;
}

int store_engine::is_feature_flag_enabled() {
  // Whether the store answered does not matter: an unreadable flag stays off.
  bool enabled = false;
  shell_.get_feature_flag(&enabled);
  return enabled ? 1 : 0;
}

// Succeeds only when exactly one store claims the app settings. message is written only when
// several do. store_url is written before the settings are pointed at the claimant, so it is also
// filled in when settings_not_writable comes back.
int store_engine::get_store_url(wide_string& store_url, wide_string& message) {
  ZRN_TRACE(4, config_store_manager, 20, "store URL of the app settings requested");
  const settled_writes settled(settings());  // the claimant is applied again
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
  // No choice is made between several claimants, and store_url keeps what it held.
  if (claimants.size() > 1) {
    message = conflict_message;
    return codes::several_claimants;
  }
  // One claimant is always a stored one: an unsaved claimant is only noted beside another.
  store_url = *claimants.begin();
  ZRN_TRACE(3, config_store_manager, 22, "{0:w} claims the app settings", store_url);
  // Reporting the claimant also points the app settings at it again.
  if ((shell_.*shell_access::category_path_slot)(store_url) != 1) return codes::settings_not_writable;
  return codes::success;
}

// The client is allocated here and handed to the caller, who must free it; it sends through the
// shell's requester. The same holds for the two factories below.
CloudConfigClient* store_engine::build_client_with_domain(const std::string& base, const std::string& path) {
  ZRN_TRACE(4, config_store_manager, 23, "building a discovery client for {0:s}", base);
  CloudConfigBuilder builder;
  builder.base_uri(base)->connect_timeout(1)->append_path(path)->build();
  ZRN_TRACE(4, config_store_manager, 24, "discovery client built");
  return new CloudConfigClient(builder, shell_.requester);
}

CloudConfigClient* store_engine::build_client_with_store(const std::string& base, const std::string& path) {
  ZRN_TRACE(4, config_store_manager, 25, "building a store configuration client for {0:s}", base);
  CloudConfigBuilder builder;
  // The order of the two append_path calls matters: the store's path comes first, then the fixed
  // suffix.
  builder.base_uri(base)->connect_timeout(1)->append_path(path)->append_path(store_config_suffix)->build();
  ZRN_TRACE(4, config_store_manager, 26, "store configuration client built");
  return new CloudConfigClient(builder, shell_.requester);
}

// The URL is already complete, so no path is appended.
CloudConfigClient* store_engine::build_client_signature(const std::string& url) {
  ZRN_TRACE(4, config_store_manager, 27, "building a public key client for {0:s}", url);
  CloudConfigBuilder builder;
  builder.base_uri(url)->connect_timeout(1)->build();
  ZRN_TRACE(4, config_store_manager, 28, "public key client built");
  return new CloudConfigClient(builder, shell_.requester);
}

// The caller owns the list but not the records in it, which are the process-wide ones and must not
// be deleted. Production comes first, staging second and only while its switch is on.
// build_service_endpoints must have run, or the list holds null pointers.
std::list<ServiceEndpoint*>* store_engine::active_endpoints() {
  auto* endpoints = new std::list<ServiceEndpoint*>{production_endpoint};
  // Read before every fetch and discovery, so that an administrator's change needs no restart.
  if (hlv::registry::staging_switch_on()) endpoints->push_back(staging_endpoint);
  return endpoints;
}

// One refused record is enough for false, and the check stops there, so only the first refused one
// is traced. A refused staging record does no harm while the staging switch is off, because it is
// not in the list.
bool store_engine::active_endpoints_usable() {
  // Frees the list alone; the records stay.
  std::unique_ptr<std::list<ServiceEndpoint*>> endpoints(active_endpoints());
  for (const ServiceEndpoint* endpoint : *endpoints)
    if (!endpoint_usable(*endpoint)) return false;
  return true;
}

}  // namespace ZRNConfigManager
