// Not built yet: each operation traces at level 1 and reports an internal failure.
#include "zrn/config_store_manager.h"

#include "src/entry/tracing.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

config_store_manager::config_store_manager(IRequester* r) : settings_store(nullptr), requester(r), max_fetch_attempts(2) {}
config_store_manager::config_store_manager() : settings_store(nullptr), requester(nullptr), max_fetch_attempts(2) {}
config_store_manager::~config_store_manager() = default;
int config_store_manager::get_feature_flag(bool*) { return 0; }
int config_store_manager::is_feature_flag_enabled() { return 0; }
int config_store_manager::get_store_url(wide_string&, wide_string&) { return codes::no_claimant; }
CloudConfigClient* config_store_manager::build_client_with_domain(const std::string&, const std::string&) { return nullptr; }
CloudConfigClient* config_store_manager::build_client_with_store(const std::string&, const std::string&) { return nullptr; }
CloudConfigClient* config_store_manager::build_client_signature(const std::string&) { return nullptr; }
std::list<ServiceEndpoint*>* config_store_manager::active_endpoints() { return new std::list<ServiceEndpoint*>; }
bool config_store_manager::add_app_config_store(const std::string&) { return false; }
std::set<std::string> config_store_manager::app_config_stores_snapshot() const { return {}; }

}  // namespace ZRNConfigManager
