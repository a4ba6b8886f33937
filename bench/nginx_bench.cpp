// A synchronisation of 1000 stored stores through nginx serving the local service's signed
// documents as files, beside the same synchronisation through the local service itself.
// bench/run.sh runs each case in a process of its own, with a fresh settings store: nginx
// serves documents signed once, so a store synchronised through the local service first
// would hold a later document and refuse nginx's as a rollback.
#include <benchmark/benchmark.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/case_checks.h"
#include "bench/support/network_bench_main.h"
#include "bench/support/sample_store.h"
#include "src/outside/settings_interface.h"
#include "src/store/service_endpoint.h"
#include "src/util/text_conversions.h"
#include "tools/local_service/local_service.h"
#include "tools/nginx_mirror/nginx_mirror.h"
#include "zrn/config_store_manager.h"

namespace {

using ZRNConfigManager::wide_string;

constexpr int store_count = 1000;

hlv::local_service::service& service() {
  static hlv::local_service::service instance;
  return instance;
}

// The stores, served by the local service and, at rest, by nginx.
const std::vector<std::string>& stores() {
  static const std::vector<std::string> urls = [] {
    std::vector<std::string> made;
    for (int i = 0; i < store_count; ++i) {
      made.push_back(zrn_bench::sample_store_url(i));
      service().set_store(made.back(), zrn_bench::sample_store_document(i == 0));
    }
    return made;
  }();
  return urls;
}

hlv::nginx_mirror::mirror& nginx() {
  static hlv::nginx_mirror::mirror instance;
  return instance;
}

// A synchronisation between two polls through the given origin: every store stored and the
// key held.
void sync_through(benchmark::State& state, const std::string& origin) {
  *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(origin);
  if (Settings::SettingsInterface::GetSettingsSharedObject()->SetFeatureFlag(Settings::names::feature_flag, true) != 0)
    throw std::runtime_error("feature flag");
  ZRNConfigManager::config_store_manager manager;
  std::set<wide_string> given;
  for (const std::string& url : stores()) given.insert(ZRNConfigManager::to_wide(url));
  if (!zrn_bench::returned(state, "the first sync", manager.bootstrap_config_store(&given))) return;
  for (auto _ : state)
    if (!zrn_bench::returned(state, "sync", manager.bootstrap_config_store(&given))) break;
}

void through_nginx(benchmark::State& state) {
  stores();
  nginx().serve(service(), {}, stores());
  sync_through(state, nginx().origin());
}

void through_the_local_service(benchmark::State& state) { sync_through(state, service().origin()); }

const bool registered = [] {
  const std::string name = "sync of " + std::to_string(store_count) + " stores through nginx";
  benchmark::RegisterBenchmark((name + "|ours").c_str(), through_nginx)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "|the local service").c_str(), through_the_local_service)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  return zrn_bench::run_network_benchmarks(argc, argv, [] { service(); });  // its PKI made before any case
}
