// The double's memory: what the store holds, the calls made, the faults armed. One mutex
// guards all of it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tests/support/settings_double/settings_double.h"

namespace hlv::settings_double {

struct block_entry {
  std::string json_text;
  std::optional<std::string> signature;
};

struct fault {
  int calls_to_go;  // 0: every call
  int code;
};

struct double_state {
  std::mutex lock;

  std::map<std::string, bool> flags;
  std::map<std::pair<std::string, std::string>, std::variant<int, std::string>> values;
  std::map<std::string, std::map<std::string, block_entry>> lists;  // list path -> name -> block
  std::map<int, std::string> mappings;
  std::optional<std::string> key;
  bool read_only = false;  // after OpenForReading, as the real store: every write refused

  std::vector<call> calls;
  std::map<std::string, std::vector<fault>> faults;
  std::map<std::string, std::function<void()>> hooks;

  // The code of the fault due at this call of the operation, or 0. Counts the call.
  int take_fault(const std::string& operation);
};

double_state& state();

}  // namespace hlv::settings_double
