/*
 * Pairs the machine registry's staging answer with the path of its file.
 */
#include "tools/zrnctl/staging_switch.h"

#include "src/outside/machine_registry.h"

namespace zrnctl {

staging_switch read_staging_switch() {
  return {hlv::registry::staging_switch_on(), hlv::registry::machine_registry_file()};
}

}  // namespace zrnctl
