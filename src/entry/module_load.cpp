// Load and unload handling. An ELF constructor and destructor stand in for the loader's
// process attach and detach notifications; thread notifications have no counterpart and
// need none.
#include "src/base/cancellation.h"
#include "src/base/module_constants.h"
#include "src/base/tracing.h"
#include "src/store/service_endpoint.h"
#include "zrn/config_manager_interface.h"
#include "zrn/ftu_processor_interface.h"

namespace ZRNConfigManager {
namespace {

// Uses no object that needs dynamic initialisation, since the order against the C++
// initialisers is not fixed. The provider registers first so that a malformed endpoint
// override can be traced.
__attribute__((constructor)) void module_attach() {
  tracing::register_provider();
  ftu_creation_mutex = new std::mutex;
  config_manager_creation_mutex = new std::mutex;
  ftu_processor_interface::p_lock = ftu_creation_mutex;
  config_manager_interface::p_lock = config_manager_creation_mutex;
  build_service_endpoints();
}

// Operations still running end now (a caller's returns 3 and stores nothing more), so that
// none is left waiting on the service while the process goes. Otherwise only tracing is
// undone: endpoint records, mutexes and facades live until the process ends.
__attribute__((destructor)) void module_detach() {
  module_unload_cancellation().cancel();
  tracing::unregister_provider();
}

}  // namespace
}  // namespace ZRNConfigManager
