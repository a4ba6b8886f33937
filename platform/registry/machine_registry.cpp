// Not built yet.
#include "platform/registry/machine_registry.h"

namespace hlv::registry {
int read_machine_dword(const std::string&, const std::string&, std::uint32_t*) { return 2; }
}  // namespace hlv::registry
