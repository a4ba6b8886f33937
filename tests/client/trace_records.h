// Picks the records of one source component out of a capture.
#pragma once

#include <vector>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "zrn/trace_sources.h"

namespace ZRNConfigManager::testing {

inline std::vector<hlv::tracing::trace_record> records_of(const hlv::tracing::capture_session& capture,
                                                         tracing::trace_source source) {
  std::vector<hlv::tracing::trace_record> picked;
  for (const auto& record : capture.records())
    if (hlv::tracing::to_string(record.source) == trace_sources[static_cast<int>(source)].guid) picked.push_back(record);
  return picked;
}

}  // namespace ZRNConfigManager::testing
