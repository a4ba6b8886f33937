// The store manager reports a failed store or discovery only through a level-1 trace; these
// tests read those back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "zrn/trace_sources.h"

namespace store_test {

class level_one_traces {
 public:
  level_one_traces() : capture_(ZRNConfigManager::tracing::provider_control_guid()) { capture_.enable(1, 1); }

  // Message numbers of the store manager's level-1 traces, oldest first.
  std::vector<std::uint16_t> numbers() const {
    const char* manager_guid =
        ZRNConfigManager::trace_sources[static_cast<int>(ZRNConfigManager::tracing::trace_source::config_store_manager)]
            .guid;
    std::vector<std::uint16_t> found;
    for (const auto& record : capture_.records())
      if (record.level == 1 && hlv::tracing::to_string(record.source) == manager_guid)
        found.push_back(record.message_number);
    return found;
  }
  bool contains(std::uint16_t number) const {
    for (std::uint16_t n : numbers())
      if (n == number) return true;
    return false;
  }
  void clear() { capture_.clear(); }

 private:
  hlv::tracing::capture_session capture_;
};

}  // namespace store_test
