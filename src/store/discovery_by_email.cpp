// Not built yet: each operation traces at level 1 and reports an internal failure.
#include "zrn/config_store_manager.h"

#include "src/entry/tracing.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int config_store_manager::auto_discovery_by_email(const wide_string&, std::set<wide_string>*) { return codes::bad_argument; }
web::json::value config_store_manager::extract_store_urls(payload&) { return web::json::value::null(); }
int config_store_manager::bootstrap_config_store_by_email(const wide_string&, std::map<wide_string, int>*) { return codes::bad_argument; }
int config_store_manager::fetch_all_stores(std::map<wide_string, int>*, std::map<wide_string, payload>*) { return codes::no_claimant; }

}  // namespace ZRNConfigManager
