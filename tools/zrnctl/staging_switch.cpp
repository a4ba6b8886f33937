#include "tools/zrnctl/staging_switch.h"

#include <cstdint>
#include <cstdlib>

#include "src/outside/machine_registry.h"

namespace zrnctl {

staging_switch read_staging_switch() {
  staging_switch result;
  const char* file = std::getenv("HLV_MACHINE_REGISTRY");
  result.file = file && *file ? file : ZRN_DEFAULT_MACHINE_REGISTRY;
  std::uint32_t value = 0;
  result.on = hlv::registry::read_machine_dword("Software\\Halvane\\GlobalAppConfig", "EnableAppConfigStagingEnv",
                                                &value) == 0 &&
              value == 1;
  return result;
}

}  // namespace zrnctl
