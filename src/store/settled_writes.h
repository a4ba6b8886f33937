// The end of a module operation that may have written to the settings store. When the
// outermost such operation of a thread ends, the store is asked (through its extensions, when
// it offers them) to hold everything written so far in its file itself, so that a copy of the
// file alone, taken right after the operation returns, holds what it wrote. Operations that
// another calls on the way (a synchronisation's polling interval, a bootstrap's mappings)
// leave that to the one that called them, so it happens once per operation, not per write.
#pragma once

namespace Settings {
class SettingsInterface;
}

namespace ZRNConfigManager {

class settled_writes {
 public:
  explicit settled_writes(Settings::SettingsInterface& store);
  ~settled_writes();
  settled_writes(const settled_writes&) = delete;
  settled_writes& operator=(const settled_writes&) = delete;

 private:
  Settings::SettingsInterface& store_;
};

}  // namespace ZRNConfigManager
