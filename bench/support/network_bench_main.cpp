/*
 * Sets up the process before the library sees its arguments: a fresh folder, then
 * HLV_SETTINGS_STORE, then the roots, then `before_cases`, so that code the callback starts
 * already finds all three.
 */
#include "bench/support/network_bench_main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/local_service/local_service.h"

namespace zrn_bench {

int run_network_benchmarks(int argc, char** argv, const std::function<void()>& before_cases) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrn-bench-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) return 1;
  const std::string store = folder + "/settings.db";
  setenv("HLV_SETTINGS_STORE", store.c_str(), 1);
  hlv::local_service::trust_process_pki();
  if (before_cases) before_cases();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The folder goes last because only an empty one can be removed; a companion file that was not
  // created just makes its std::remove fail, which is ignored.
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((store + suffix).c_str());
  std::remove(folder.c_str());
  return 0;
}

std::string with_note(const std::string& name) {
  const char* note = std::getenv("ZRN_BENCH_NOTE");
  if (note == nullptr || *note == '\0') return name;
  const std::size_t bar = name.find('|');
  // The name must contain a '|': with the note "x", "get|ours" becomes "get [x]|ours".
  return name.substr(0, bar) + " [" + note + "]" + name.substr(bar);
}

}  // namespace zrn_bench
