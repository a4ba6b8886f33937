// Whole operations over loopback TLS against the local service: one bootstrap of a store
// beside the same two requests made with libcurl, and the synchronisation of 1, 10 and 100
// stores, whose cost per store must stay flat, with the peak memory of the largest.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "bench/support/curl_get.h"
#include "bench/support/sample_store.h"
#include "src/util/text_conversions.h"
#include "src/outside/settings_interface.h"
#include "src/store/service_endpoint.h"
#include "tools/local_service/local_service.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace {

using ZRNConfigManager::wide_string;
namespace codes = ZRNConfigManager::codes;

hlv::local_service::service& service() {
  static hlv::local_service::service instance;
  return instance;
}

Settings::SettingsInterface& settings() { return *Settings::SettingsInterface::GetSettingsSharedObject(); }

// The module asks the local service, with the mechanism switched on.
ZRNConfigManager::config_store_manager& manager() {
  static ZRNConfigManager::config_store_manager* instance = [] {
    *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(service().origin());
    if (settings().SetFeatureFlag(u"configManagerEnabled", true) != 0) throw std::runtime_error("feature flag");
    return new ZRNConfigManager::config_store_manager();
  }();
  return *instance;
}

// A first bootstrap: the store is not stored and no usable key is held, so the module asks
// for the store, then for the key, as on first use. The held key is an unusable text rather
// than none (the settings store cannot forget a key); refusing it costs microseconds.
void forget_store(const std::string& store_url) {
  settings().RemoveBlocks(3, ZRNConfigManager::to_wide(store_url));
  settings().SetPublicKey(3, u"unusable");
}

void bootstrap(benchmark::State& state) {
  const std::string store = zrn_bench::sample_store_url(0);
  service().set_store(store, zrn_bench::sample_store_document());
  const wide_string store_url = ZRNConfigManager::to_wide(store);
  for (auto _ : state) {
    state.PauseTiming();
    forget_store(store);
    state.ResumeTiming();
    const int code = manager().bootstrap_config_store_by_store(store_url);
    if (code != codes::success) {
      state.SkipWithError(("bootstrap returned " + std::to_string(code)).c_str());
      break;
    }
  }
  state.counters["target_ratio"] = 1.2;
}

void bootstrap_reference(benchmark::State& state) {
  const std::string store = zrn_bench::sample_store_url(0);
  service().set_store(store, zrn_bench::sample_store_document());
  const std::string roots = hlv::local_service::process_pki().trusted_root_file;
  const std::string store_url = zrn_bench::store_config_url(service(), store);
  const std::string key_url = zrn_bench::public_key_url(service());
  for (auto _ : state) {
    benchmark::DoNotOptimize(zrn_bench::curl_get(store_url, roots));
    benchmark::DoNotOptimize(zrn_bench::curl_get(key_url, roots));
  }
}

BENCHMARK(bootstrap)->Name("bootstrap of one store over TLS|ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bootstrap_reference)
    ->Name("bootstrap of one store over TLS|reference")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Peak resident memory since the last reset, in MiB (Linux: VmHWM, reset by clear_refs 5).
double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One claimant among the stores, as a client configured by one of them has.
void sync(benchmark::State& state, int count) {
  std::set<wide_string> stores;
  for (int i = 0; i < count; ++i) {
    service().set_store(zrn_bench::sample_store_url(i), zrn_bench::sample_store_document(i == 0));
    stores.insert(ZRNConfigManager::to_wide(zrn_bench::sample_store_url(i)));
  }
  // Once before timing: the key is held and every store is stored, as between two polls.
  int code = manager().bootstrap_config_store(&stores);
  reset_peak_rss();
  for (auto _ : state) code = manager().bootstrap_config_store(&stores);
  if (code != codes::success) state.SkipWithError(("sync returned " + std::to_string(code)).c_str());
  state.counters["stores"] = count;
  state.counters["flat_ratio"] = 1.3;
  if (count == 100) state.counters["peak_rss_mb"] = peak_rss_mb();
}

const bool syncs_registered = [] {
  for (int count : {1, 10, 100}) {
    const std::string name = "sync of " + std::to_string(count) + (count == 1 ? " store" : " stores") + "|ours";
    benchmark::RegisterBenchmark(name.c_str(), sync, count)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  // A settings store of its own in a temporary folder, and the service's roots trusted,
  // both before the module first touches either.
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrn-bench-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) return 1;
  setenv("HLV_SETTINGS_STORE", (folder + "/settings.db").c_str(), 1);
  hlv::local_service::trust_process_pki();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
