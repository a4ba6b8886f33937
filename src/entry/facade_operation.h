// How a facade runs an operation of its manager: with a context of its own, cancelled only by
// the module's unload, whose account tools read (HlvGetStoreOutcomes). A manager of the
// module's own making runs it on its engine with that context, as its slot would; a manager
// of another type (a subclass, as only tests install) is asked through its slot, and only the
// code it gives is recorded.
#pragma once

#include "src/base/cancellation.h"
#include "src/operation/operation_context.h"
#include "src/store/store_engine.h"
#include "zrn/config_store_manager.h"

namespace ZRNConfigManager {

// on_engine(engine, context) and through_slot() both return the operation's code.
template <typename OnEngine, typename ThroughSlot>
int run_facade_operation(config_store_manager& manager, operation_kind kind, OnEngine on_engine,
                         ThroughSlot through_slot) {
  operation_context context(kind, module_unload_cancellation().token(), true);
  if (store_engine* engine = store_engine::of_own_type(manager)) return context.finish(on_engine(*engine, context));
  return context.finish(through_slot());
}

}  // namespace ZRNConfigManager
