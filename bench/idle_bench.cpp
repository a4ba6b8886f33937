// An idle polling process: after a bootstrap, the polling processor runs with nothing due
// for ZRN_BENCH_IDLE_SECONDS (default 180). Counts how often the module's threads were
// woken (their voluntary context switches) against the minute ticks, and how many
// connections to the service the process still holds at the end.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/support/network_bench_main.h"
#include "bench/support/sample_store.h"
#include "src/util/text_conversions.h"
#include "src/outside/settings_interface.h"
#include "src/store/service_endpoint.h"
#include "tools/local_service/local_service.h"
#include "zrn/config_store_manager.h"
#include "zrn/polling_processor.h"
#include "zrn/return_codes.h"

namespace {

using switch_counts = std::map<int, long>;  // thread id -> voluntary context switches

switch_counts thread_switches() {
  switch_counts counts;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return counts;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) counts[std::stoi(entry->d_name)] = std::stol(line.substr(24));
  }
  closedir(tasks);
  return counts;
}

// Established TCP connections of this process's clients to `port` (the service's side of
// each is not counted).
int connections_to(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "01" && std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16) == port) ++count;
  }
  return count;
}

void idle_polling(benchmark::State& state) {
  const char* seconds_text = getenv("ZRN_BENCH_IDLE_SECONDS");
  const int seconds = seconds_text != nullptr && atoi(seconds_text) > 0 ? atoi(seconds_text) : 180;
  hlv::local_service::service service;
  Settings::SettingsInterface& settings = *Settings::SettingsInterface::GetSettingsSharedObject();
  *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(service.origin());
  settings.SetFeatureFlag(u"configManagerEnabled", true);
  service.set_store(zrn_bench::sample_store_url(0), zrn_bench::sample_store_document());
  const switch_counts before_module = thread_switches();  // the service's threads and this one

  ZRNConfigManager::config_store_manager manager;
  for (auto _ : state) {
    if (manager.bootstrap_config_store_by_store(ZRNConfigManager::to_wide(zrn_bench::sample_store_url(0))) !=
        ZRNConfigManager::codes::success) {
      state.SkipWithError("bootstrap failed");
      break;
    }
    ZRNConfigManager::PollingProcessor processor(&manager, "idle bench");
    processor.start();
    const switch_counts start = thread_switches();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const switch_counts end = thread_switches();
    long wakeups = 0;
    for (const auto& [thread, count] : end) {
      if (before_module.count(thread) != 0) continue;  // not the module's
      auto found = start.find(thread);
      wakeups += count - (found != start.end() ? found->second : 0);
    }
    state.SetIterationTime(seconds);
    const long ticks = seconds / 60;
    state.counters["wakeups"] = static_cast<double>(wakeups);
    state.counters["target_wakeups"] = static_cast<double>(4 * ticks + 2);  // timer and worker per tick
    state.counters["connections_held"] = connections_to(service.port());
    state.counters["target_connections_held"] = 0;
    processor.stop();
  }
}

BENCHMARK(idle_polling)->Name("idle polling process|ours")->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return zrn_bench::run_network_benchmarks(argc, argv); }
