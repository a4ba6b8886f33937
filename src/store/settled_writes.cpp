#include "src/store/settled_writes.h"

#include "src/base/tracing.h"
#include "src/outside/settings_extensions.h"

namespace ZRNConfigManager {
namespace {

// The operations of this thread under way, the outermost first.
thread_local int operations_under_way = 0;

}  // namespace

settled_writes::settled_writes(Settings::SettingsInterface& store) : store_(store) { ++operations_under_way; }

settled_writes::~settled_writes() {
  if (--operations_under_way != 0) return;
  Settings::SettingsExtensions* extensions = Settings::ExtensionsOf(store_);
  if (extensions == nullptr) return;
  const int folded = extensions->FinishFolding();
  // Nothing is lost: the writes are committed, and a later fold puts them in the file.
  if (folded != 0)
    ZRN_TRACE(3, config_store_manager, 423, "the settings file does not hold every write yet (code {0:d})", folded);
}

}  // namespace ZRNConfigManager
