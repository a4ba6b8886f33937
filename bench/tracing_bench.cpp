// The cost of a trace statement: disabled (the common case on a client, where no controller
// listens) and enabled into the in-process controller.
#include <benchmark/benchmark.h>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"

namespace ZRNConfigManager::tracing {
namespace {

const wide_string store_url = u"https://store.example.com:443/path";

void trace_disabled(benchmark::State& state) {
  hlv::tracing::capture_session capture(provider_control_guid());  // registered, not enabled
  std::int32_t code = 10;
  for (auto _ : state) {
    ZRN_TRACE(3, config_store_manager, 60, "{0:w} {1:d}", store_url, code);
    benchmark::ClobberMemory();
  }
  state.counters["target_ns"] = 2;
}

void trace_enabled(benchmark::State& state) {
  hlv::tracing::capture_session capture(provider_control_guid());
  capture.enable(4, 1);
  std::int32_t code = 10;
  std::size_t sent = 0;
  for (auto _ : state) {
    ZRN_TRACE(3, config_store_manager, 60, "{0:w} {1:d}", store_url, code);
    // The controller keeps every record; dropping them now and then bounds the memory.
    if (++sent % 4096 == 0) capture.clear();
  }
}

BENCHMARK(trace_disabled)->Name("trace statement, disabled|ours");
BENCHMARK(trace_enabled)->Name("trace statement, enabled, in-process controller|ours");

}  // namespace
}  // namespace ZRNConfigManager::tracing

BENCHMARK_MAIN();
