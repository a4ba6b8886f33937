// The module's unit tests call the steps of a manager's engine directly, each with a context
// like that of a caller's operation: never cancelled, and with no account kept for tools.
#pragma once

#include "src/store/store_engine.h"

namespace ZRNConfigManager {

class step_context : public operation_context {
 public:
  explicit step_context(operation_kind kind = operation_kind::bootstrap_by_store)
      : operation_context(kind, cancellation_token(), false) {}
  // For a step called with a context of its own: step(step_context().self()).
  operation_context& self() { return *this; }
};

}  // namespace ZRNConfigManager
