#include "zrn/update_processor_interface.h"

namespace ZRNConfigManager {

// Defined here so that the interface's virtual table and type information live in the module.
update_processor_interface::~update_processor_interface() = default;

}  // namespace ZRNConfigManager
