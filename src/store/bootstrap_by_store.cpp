// Not built yet: each operation traces at level 1 and reports an internal failure.
#include "zrn/config_store_manager.h"

#include "src/entry/tracing.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int config_store_manager::bootstrap_config_store_by_store(const wide_string&) { return codes::bad_argument; }
bool config_store_manager::find_app_config_stores(std::set<wide_string>*) { return false; }
int config_store_manager::fetch_store_config(const wide_string&, payload&) { return codes::no_answer; }
int config_store_manager::fetch_and_verify(CloudConfigClient*, ServiceEndpoint*, payload&) { return codes::no_answer; }

}  // namespace ZRNConfigManager
