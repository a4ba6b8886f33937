// Not built yet: each operation traces at level 1 and reports an internal failure.
#include "zrn/config_store_manager.h"

#include "src/entry/tracing.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int config_store_manager::verify_payload_signature(payload&, std::string) { return codes::signature_not_valid; }
int config_store_manager::fetch_public_key(const std::string&, wide_string&) { return codes::public_key_unavailable; }

}  // namespace ZRNConfigManager
