// Whole operations over loopback TLS against the local service, each beside libcurl making
// the same requests serially, once on a new connection per request and once over one
// reused connection: the e-mail bootstrap (discovery, N stores, the key), the
// synchronisation of N stored stores, a synchronisation in which 3 of 10 stores never
// answer, and the first e-mail bootstrap of a process. bench/run.sh runs every case in a
// process of its own, with a fresh settings store.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/network_bench_main.h"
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
namespace names = Settings::names;
namespace selectors = Settings::selectors;

constexpr char new_connections[] = "|curl, serial, new connections";
constexpr char one_connection[] = "|curl, serial, one reused connection";

hlv::local_service::service& service() {
  static hlv::local_service::service instance;
  return instance;
}

Settings::SettingsInterface& settings() { return *Settings::SettingsInterface::GetSettingsSharedObject(); }

// The module asks the local service, with the mechanism switched on.
ZRNConfigManager::config_store_manager& manager() {
  static ZRNConfigManager::config_store_manager* instance = [] {
    *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(service().origin());
    if (settings().SetFeatureFlag(names::feature_flag, true) != 0) throw std::runtime_error("feature flag");
    return new ZRNConfigManager::config_store_manager();
  }();
  return *instance;
}

const std::string& roots() { return hlv::local_service::process_pki().trusted_root_file; }

// N stores served, the first claiming the app settings, as one domain's list.
std::vector<std::string> serve_stores(int count) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) {
    urls.push_back(zrn_bench::sample_store_url(i));
    service().set_store(urls.back(), zrn_bench::sample_store_document(i == 0));
  }
  service().set_domain("bench.example", urls);
  return urls;
}

std::string domain_url() { return service().origin() + "/ads/root/domain/bench.example/"; }

// The state of first use: none of the stores stored, no usable key held (the settings store
// cannot forget a key, so it holds a text that fails at once and is replaced).
void forget(const std::vector<std::string>& urls) {
  for (const std::string& url : urls) settings().RemoveBlocks(selectors::managed, ZRNConfigManager::to_wide(url));
  settings().SetPublicKey(selectors::managed, u"unusable");
}

int email_bootstrap() {
  std::set<wide_string> found;
  int code = manager().auto_discovery_by_email(u"user@bench.example", &found);
  if (code != codes::success) return code;
  std::map<wide_string, int> results;
  for (const wide_string& url : found) results[url] = 0;
  return manager().bootstrap_config_store_by_email(u"user@bench.example", &results);
}

void set_targets(benchmark::State& state) {
  state.counters[std::string("target_ratio") + new_connections] = 0.5;
  state.counters[std::string("target_ratio") + one_connection] = 1.5;
}

void bootstrap_ours(benchmark::State& state, int count) {
  const std::vector<std::string> urls = serve_stores(count);
  for (auto _ : state) {
    state.PauseTiming();
    forget(urls);
    state.ResumeTiming();
    const int code = email_bootstrap();
    if (code != codes::success) {
      state.SkipWithError(("e-mail bootstrap returned " + std::to_string(code)).c_str());
      break;
    }
  }
  if (count >= 10) set_targets(state);
}

// Discovery, every store, the key: the requests of a first bootstrap.
template <typename Get>
void bootstrap_requests(const std::vector<std::string>& urls, Get get) {
  benchmark::DoNotOptimize(get(domain_url()));
  for (const std::string& url : urls) benchmark::DoNotOptimize(get(zrn_bench::store_config_url(service(), url)));
  benchmark::DoNotOptimize(get(zrn_bench::public_key_url(service())));
}

void bootstrap_new_connections(benchmark::State& state, int count) {
  const std::vector<std::string> urls = serve_stores(count);
  for (auto _ : state) bootstrap_requests(urls, [](const std::string& url) { return zrn_bench::curl_get(url, roots()); });
}

void bootstrap_one_connection(benchmark::State& state, int count) {
  const std::vector<std::string> urls = serve_stores(count);
  zrn_bench::curl_session session(roots());
  for (auto _ : state) bootstrap_requests(urls, [&](const std::string& url) { return session.get(url); });
}

// The first bootstrap of a process: the transport, its trusted roots and every connection
// and TLS session are new.
void bootstrap_cold(benchmark::State& state) {
  const std::vector<std::string> urls = serve_stores(10);
  manager();
  for (auto _ : state) {
    const int code = email_bootstrap();
    if (code != codes::success) state.SkipWithError(("e-mail bootstrap returned " + std::to_string(code)).c_str());
  }
}

std::set<wide_string> wide_set(const std::vector<std::string>& urls) {
  std::set<wide_string> set;
  for (const std::string& url : urls) set.insert(ZRNConfigManager::to_wide(url));
  return set;
}

// A synchronisation between two polls: every store stored and the key held.
void sync_ours(benchmark::State& state, int count) {
  const std::set<wide_string> stores = wide_set(serve_stores(count));
  std::set<wide_string> given = stores;
  int code = manager().bootstrap_config_store(&given);
  for (auto _ : state) code = manager().bootstrap_config_store(&given);
  if (code != codes::success) state.SkipWithError(("sync returned " + std::to_string(code)).c_str());
  set_targets(state);
}

template <typename Get>
void sync_requests(const std::vector<std::string>& urls, Get get) {
  for (const std::string& url : urls) benchmark::DoNotOptimize(get(zrn_bench::store_config_url(service(), url)));
}

void sync_new_connections(benchmark::State& state, int count) {
  const std::vector<std::string> urls = serve_stores(count);
  for (auto _ : state) sync_requests(urls, [](const std::string& url) { return zrn_bench::curl_get(url, roots()); });
}

void sync_one_connection(benchmark::State& state, int count) {
  const std::vector<std::string> urls = serve_stores(count);
  zrn_bench::curl_session session(roots());
  for (auto _ : state) sync_requests(urls, [&](const std::string& url) { return session.get(url); });
}

// 3 of 10 stores are accepted and never answered; what is stored stays stored.
void sync_with_hanging_stores(benchmark::State& state) {
  const std::vector<std::string> urls = serve_stores(10);
  std::set<wide_string> given = wide_set(urls);
  manager().bootstrap_config_store(&given);
  hlv::local_service::scenario never;
  never.delay = std::chrono::hours(1);
  for (int i : {2, 5, 8}) service().set_scenario("store", never, urls[static_cast<std::size_t>(i)]);
  for (auto _ : state) manager().bootstrap_config_store(&given);
  const double deadline_ms = static_cast<double>(ZRNConfigManager::request_limits::from_environment().total_timeout_ms);
  state.counters["deadline_ms"] = deadline_ms;
  state.counters["target_ns"] = 1.2 * deadline_ms * 1e6;
}

// A very long list of stores the service does not know (each answered 404, so refused):
// the time stays bounded, and nothing is stored. Its memory, and that of the 1000-store sync,
// bench/client_memory.sh measures in a client process without the service in it.
std::vector<std::string> unknown_stores(int count) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) urls.push_back("https://unknown-" + std::to_string(i) + ".example:443");
  return urls;
}

void sync_unknown_ours(benchmark::State& state, int count) {
  const std::set<wide_string> stores = wide_set(unknown_stores(count));
  int code = codes::success;
  for (auto _ : state) {
    std::set<wide_string> given = stores;
    code = manager().bootstrap_config_store(&given);
  }
  if (code != codes::success) state.SkipWithError(("sync returned " + std::to_string(code)).c_str());
}

void sync_unknown_one_connection(benchmark::State& state, int count) {
  const std::vector<std::string> urls = unknown_stores(count);
  zrn_bench::curl_session session(roots());
  for (auto _ : state) sync_requests(urls, [&](const std::string& url) { return session.get(url); });
}

// " [note]" after every case name, so that two runs (OpenSSL's groups) share one table.
std::string named(const std::string& name) {
  const char* note = getenv("ZRN_BENCH_NOTE");
  if (note == nullptr || *note == '\0') return name;
  const std::size_t bar = name.find('|');
  return name.substr(0, bar) + " [" + note + "]" + name.substr(bar);
}

template <typename... Args>
benchmark::internal::Benchmark* add(const std::string& name, void (*function)(benchmark::State&, Args...), Args... args) {
  return benchmark::RegisterBenchmark(named(name).c_str(), function, args...)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
  for (int count : {1, 10, 100}) {
    const std::string name = "e-mail bootstrap of " + std::to_string(count) + (count == 1 ? " store" : " stores");
    add(name + "|ours", bootstrap_ours, count);
    add(name + new_connections, bootstrap_new_connections, count);
    add(name + one_connection, bootstrap_one_connection, count);
  }
  add("e-mail bootstrap of 10 stores, first in a process|ours", bootstrap_cold)->Iterations(1)->Repetitions(1);
  for (int count : {10, 100, 1000}) {
    const std::string name = "sync of " + std::to_string(count) + " stores";
    add(name + "|ours", sync_ours, count);
    auto* slow = add(name + new_connections, sync_new_connections, count);
    if (count == 1000) slow->Iterations(1);
    add(name + one_connection, sync_one_connection, count);
  }
  add("sync of 10 stores, 3 never answering|ours", sync_with_hanging_stores)->Iterations(1);
  add("sync of 10000 stores the service does not know|ours", sync_unknown_ours, 10000)->Iterations(1);
  add(std::string("sync of 10000 stores the service does not know") + one_connection, sync_unknown_one_connection, 10000)
      ->Iterations(1);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  return zrn_bench::run_network_benchmarks(argc, argv, [] { service(); });  // its PKI made before any case
}
