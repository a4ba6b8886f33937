// What the config manager facade needs of a background synchronisation: start it and stop
// it. PollingProcessor is the module's one implementation.
#pragma once

#include "zrn/export.h"

namespace ZRNConfigManager {

class ZRN_API update_processor_interface {
 public:
  virtual ~update_processor_interface();
  // Starts the background work; true when it runs (also when it was already running).
  virtual bool start() = 0;
  // Stops it and waits for it to end; false when it was not running.
  virtual bool stop() = 0;
};

}  // namespace ZRNConfigManager
