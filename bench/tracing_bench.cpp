// The cost of a trace statement: disabled (the common case on a client, where no controller
// listens), enabled into the in-process controller, and written to the HLV_TRACE file, beside
// the kernel's part of the last alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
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

// The floor under the case above: the kernel's part alone, one write of a line of the same
// length on an O_APPEND descriptor, which the file session keeps so that a crash loses no line.
void line_write_alone(benchmark::State& state) {
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrn-trace-bench-XXXXXX";
  const int descriptor = mkstemp(&path[0]);
  if (descriptor < 0) return state.SkipWithError("no temporary file");
  close(descriptor);
  const int appending = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const std::string line =
      R"({"time":"2026-01-01T06:00:00.000Z","level":3,"source":"{78D3AD68-BC03-38A3-517D-2EA90BCD3215}",)"
      R"("message":60,"args":[{"wide":"https://store.example.com:443/path"},{"int":10}]})"
      "\n";
  for (auto _ : state) {
    if (write(appending, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("the line was not written whole");
      break;
    }
  }
  close(appending);
  unlink(path.c_str());
}

BENCHMARK(trace_disabled)->Name("trace statement, disabled|ours");
BENCHMARK(trace_enabled)->Name("trace statement, enabled, in-process controller|ours");
BENCHMARK(trace_to_file)->Name("trace statement, written to the HLV_TRACE file|ours");
BENCHMARK(line_write_alone)->Name("one write(2) of a line as long, alone|ours");

}  // namespace
}  // namespace ZRNConfigManager::tracing

BENCHMARK_MAIN();
