// The cost of a trace statement: disabled (the common case on a client, where no controller
// listens), enabled into the in-process controller, and written to the HLV_TRACE file.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/tracing/json_lines_session.h"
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

// The session HLV_TRACE opens, writing every statement to a file as one JSON line.
void trace_to_file(benchmark::State& state) {
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrn-trace-bench-XXXXXX";
  const int descriptor = mkstemp(&path[0]);
  if (descriptor < 0) return state.SkipWithError("no temporary file");
  close(descriptor);
  std::string error;
  auto session = hlv::tracing::make_json_lines_session(path, 4, 1, &error);
  if (!session) return state.SkipWithError(error.c_str());
  const hlv::tracing::logger_handle logger = hlv::tracing::open_session(session, &provider_control_guid());
  std::int32_t code = 10;
  for (auto _ : state) ZRN_TRACE(3, config_store_manager, 60, "{0:w} {1:d}", store_url, code);
  hlv::tracing::close_session(logger);
  unlink(path.c_str());
  state.counters["target_ns"] = 2000;
}

BENCHMARK(trace_disabled)->Name("trace statement, disabled|ours");
BENCHMARK(trace_enabled)->Name("trace statement, enabled, in-process controller|ours");
BENCHMARK(trace_to_file)->Name("trace statement, written to the HLV_TRACE file|ours");

}  // namespace
}  // namespace ZRNConfigManager::tracing

BENCHMARK_MAIN();
