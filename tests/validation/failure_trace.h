// Reads back what the validation code says at level 1 (or down to another level): the
// failure messages travel only in the trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "zrn/trace_sources.h"

namespace validation_test {

class failure_trace {
 public:
  explicit failure_trace(std::uint8_t level = 1) : capture_(ZRNConfigManager::tracing::provider_control_guid()) {
    capture_.enable(level, 1);
  }

  // The narrow text argument `index` of the last record with this source and number.
  std::optional<std::string> text(ZRNConfigManager::tracing::trace_source source, std::uint16_t number,
                                  std::size_t index) const {
    std::optional<std::string> found;
    for (const auto& record : capture_.records()) {
      if (!from(record, source) || record.message_number != number || record.args.size() <= index) continue;
      if (const auto* text = std::get_if<std::string>(&record.args[index])) found = *text;
    }
    return found;
  }

  std::optional<std::int32_t> integer(ZRNConfigManager::tracing::trace_source source, std::uint16_t number,
                                      std::size_t index) const {
    std::optional<std::int32_t> found;
    for (const auto& record : capture_.records()) {
      if (!from(record, source) || record.message_number != number || record.args.size() <= index) continue;
      if (const auto* value = std::get_if<std::int32_t>(&record.args[index])) found = *value;
    }
    return found;
  }

  std::size_t count() const { return capture_.records().size(); }
  // The records with this source and number.
  std::size_t records_of(ZRNConfigManager::tracing::trace_source source, std::uint16_t number) const {
    std::size_t found = 0;
    for (const auto& record : capture_.records())
      if (from(record, source) && record.message_number == number) ++found;
    return found;
  }
  void clear() { capture_.clear(); }

 private:
  static bool from(const hlv::tracing::trace_record& record, ZRNConfigManager::tracing::trace_source source) {
    return hlv::tracing::to_string(record.source) == ZRNConfigManager::trace_sources[static_cast<int>(source)].guid;
  }

  hlv::tracing::capture_session capture_;
};

}  // namespace validation_test
