// Whole operations over loopback TLS against the local service, each beside libcurl making
// the same requests: eight at a time on a multi handle over connections kept alive (the best
// peer), and serially, once on a new connection per request and once over one reused
// connection. The cases: the e-mail bootstrap (discovery, N stores, the key), the
// synchronisation of N stored stores, a synchronisation in which 3 of 10 stores never
// answer, a synchronisation of stores the service does not know, and the first e-mail
// bootstrap of a process. Every iteration's code is checked, and so are the requests the
// service received, so that the module is compared with a peer doing the same work.
// bench/run.sh runs every case in a process of its own, with a fresh settings store.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/case_checks.h"
#include "bench/support/curl_get.h"
#include "bench/support/network_bench_main.h"
#include "bench/support/request_census.h"
#include "bench/support/tls_group.h"
#include "bench/support/sample_store.h"
#include "src/outside/settings_interface.h"
#include "src/store/service_endpoint.h"
#include "src/util/text_conversions.h"
#include "tools/local_service/local_service.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace {

using ZRNConfigManager::wide_string;
namespace codes = ZRNConfigManager::codes;
namespace names = Settings::names;
namespace selectors = Settings::selectors;

constexpr char multi_peer[] = "|curl multi, 8 at once, kept-alive connections";
constexpr char new_connections[] = "|curl, serial, new connections";
constexpr char one_connection[] = "|curl, serial, one reused connection";
constexpr int peer_parallelism = 8;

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

using zrn_bench::completed;
using zrn_bench::returned;

bool requested(benchmark::State& state, const zrn_bench::request_census& expected) {
  return zrn_bench::requested(state, service(), expected);
}

std::vector<std::string> serve_stores(int count) { return zrn_bench::serve_sample_stores(service(), count); }

std::vector<std::string> store_config_urls(const std::vector<std::string>& stores) {
  return zrn_bench::store_config_urls(service(), stores);
}

// The state of first use: none of the stores stored, no usable key held (the settings store
// cannot forget a key, so it holds a text that fails at once and is replaced).
void forget(const std::vector<std::string>& urls) {
  for (const std::string& url : urls) settings().RemoveBlocks(selectors::managed, ZRNConfigManager::to_wide(url));
  settings().SetPublicKey(selectors::managed, u"unusable");
}

const wide_string& email() {
  static const wide_string text = ZRNConfigManager::to_wide(zrn_bench::sample_email);
  return text;
}

int email_bootstrap() {
  std::set<wide_string> found;
  int code = manager().auto_discovery_by_email(email(), &found);
  if (code != codes::success) return code;
  std::map<wide_string, int> results;
  for (const wide_string& url : found) results[url] = 0;
  return manager().bootstrap_config_store_by_email(email(), &results);
}

// A first bootstrap asks the service for the domain's list, every store and the key.
zrn_bench::request_census bootstrap_census(int count) { return {1, static_cast<std::size_t>(count), 1}; }

void bootstrap_ours(benchmark::State& state, int count) {
  if (count >= 10) state.counters[std::string("target_ratio") + one_connection] = 1.5;
  const std::vector<std::string> urls = serve_stores(count);
  forget(urls);
  if (!returned(state, "the first e-mail bootstrap", email_bootstrap())) return;  // connections made
  service().clear_requests();
  for (auto _ : state) {
    state.PauseTiming();
    forget(urls);
    state.ResumeTiming();
    const int code = email_bootstrap();
    state.PauseTiming();
    const bool good = returned(state, "e-mail bootstrap", code) && requested(state, bootstrap_census(count));
    state.ResumeTiming();
    if (!good) break;
  }
}

// Discovery, every store, the key: the requests of a first bootstrap.
template <typename Get>
void bootstrap_requests(const std::vector<std::string>& stores, Get get) {
  std::vector<std::string> urls = {zrn_bench::domain_lookup_url(service())};
  for (const std::string& url : store_config_urls(stores)) urls.push_back(url);
  urls.push_back(zrn_bench::public_key_url(service()));
  for (const std::string& url : urls) zrn_bench::expect_status(url, get(url), 200);
}

void bootstrap_new_connections(benchmark::State& state, int count) {
  const std::vector<std::string> urls = serve_stores(count);
  for (auto _ : state)
    if (!completed(state, [&] { bootstrap_requests(urls, [](const std::string& url) { return zrn_bench::curl_get(url, roots()); }); }))
      break;
}

void bootstrap_one_connection(benchmark::State& state, int count) {
  const std::vector<std::string> urls = serve_stores(count);
  zrn_bench::curl_session session(roots());
  for (auto _ : state)
    if (!completed(state, [&] { bootstrap_requests(urls, [&](const std::string& url) { return session.get(url); }); }))
      break;
}

// The domain's list first, as the stores come from it; then every store and the key.
void multi_fetch(zrn_bench::curl_multi_session& session, const std::vector<std::string>& urls) {
  const std::vector<zrn_bench::curl_answer> answers = session.get_all(urls);
  for (std::size_t i = 0; i < urls.size(); ++i) zrn_bench::expect_status(urls[i], answers[i], 200);
}

void bootstrap_multi(benchmark::State& state, int count) {
  std::vector<std::string> rest = store_config_urls(serve_stores(count));
  rest.push_back(zrn_bench::public_key_url(service()));
  zrn_bench::curl_multi_session session(roots(), peer_parallelism);
  auto requests = [&] {
    multi_fetch(session, {zrn_bench::domain_lookup_url(service())});
    multi_fetch(session, rest);
  };
  if (!completed(state, requests)) return;  // connections made
  for (auto _ : state)
    if (!completed(state, requests)) break;
}

// The first bootstrap of a process: the transport, its trusted roots and every connection
// and TLS session are new.
void bootstrap_cold(benchmark::State& state) {
  const std::vector<std::string> urls = serve_stores(10);
  manager();
  for (auto _ : state)
    if (!returned(state, "e-mail bootstrap", email_bootstrap()) || !requested(state, bootstrap_census(10))) break;
}

std::set<wide_string> wide_set(const std::vector<std::string>& urls) {
  std::set<wide_string> set;
  for (const std::string& url : urls) set.insert(ZRNConfigManager::to_wide(url));
  return set;
}

std::int64_t clock_ns(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// With ZRN_BENCH_WINDOWS naming a file, the CLOCK_MONOTONIC times at which each timed
// synchronisation began and ended are appended to it, one line each, so that a profile taken
// with that clock (bench/sync_profile.sh) can leave out everything else.
class timed_windows {
 public:
  timed_windows() {
    const char* path = getenv("ZRN_BENCH_WINDOWS");
    if (path != nullptr && *path != '\0') file_.open(path, std::ios::app);
  }
  void add(std::int64_t begin_ns, std::int64_t end_ns) {
    if (file_.is_open()) file_ << begin_ns << " " << end_ns << "\n";
  }

 private:
  std::ofstream file_;
};

// A synchronisation between two polls: every store stored and the key held. Beside the wall
// time, the CPU time of the calling thread (which settles and applies every answer in order)
// per store.
void sync_ours(benchmark::State& state, int count) {
  state.counters[std::string("target_ratio") + multi_peer] = count == 10 ? 1.25 : 1.10;
  if (count <= 1000) state.counters[std::string("target_ratio") + one_connection] = 1.5;
  const std::set<wide_string> stores = wide_set(serve_stores(count));
  std::set<wide_string> given = stores;
  if (!returned(state, "the first sync", manager().bootstrap_config_store(&given))) return;
  service().clear_requests();
  std::int64_t caller_cpu_ns = 0;
  const zrn_bench::request_census census{0, static_cast<std::size_t>(count), 0};
  timed_windows windows;
  for (auto _ : state) {
    const std::int64_t begin_ns = clock_ns(CLOCK_MONOTONIC);
    const std::int64_t cpu_before = clock_ns(CLOCK_THREAD_CPUTIME_ID);
    const int code = manager().bootstrap_config_store(&given);
    caller_cpu_ns += clock_ns(CLOCK_THREAD_CPUTIME_ID) - cpu_before;
    windows.add(begin_ns, clock_ns(CLOCK_MONOTONIC));
    state.PauseTiming();
    const bool good = returned(state, "sync", code) && requested(state, census);
    state.ResumeTiming();
    if (!good) break;
  }
  const double stores_synchronised = static_cast<double>(state.iterations()) * count;
  state.counters["caller_thread_ms_per_store"] = caller_cpu_ns / 1e6 / stores_synchronised;
  if (count == 1000) state.counters["target_caller_thread_ms_per_store"] = 0.3;
}

template <typename Get>
void sync_requests(const std::vector<std::string>& stores, Get get, long status = 200) {
  for (const std::string& url : store_config_urls(stores)) zrn_bench::expect_status(url, get(url), status);
}

void sync_new_connections(benchmark::State& state, int count) {
  const std::vector<std::string> urls = serve_stores(count);
  for (auto _ : state)
    if (!completed(state, [&] { sync_requests(urls, [](const std::string& url) { return zrn_bench::curl_get(url, roots()); }); }))
      break;
}

void sync_one_connection(benchmark::State& state, int count) {
  const std::vector<std::string> urls = serve_stores(count);
  zrn_bench::curl_session session(roots());
  for (auto _ : state)
    if (!completed(state, [&] { sync_requests(urls, [&](const std::string& url) { return session.get(url); }); }))
      break;
}

void sync_multi(benchmark::State& state, int count) {
  const std::vector<std::string> urls = store_config_urls(serve_stores(count));
  zrn_bench::curl_multi_session session(roots(), peer_parallelism);
  auto requests = [&] { multi_fetch(session, urls); };
  if (!completed(state, requests)) return;  // connections made
  for (auto _ : state)
    if (!completed(state, requests)) break;
}

// 3 of 10 stores are accepted and never answered; what is stored stays stored, and the
// synchronisation still succeeds.
void sync_with_hanging_stores(benchmark::State& state) {
  const double deadline_ms = static_cast<double>(ZRNConfigManager::request_limits::from_environment().total_timeout_ms);
  state.counters["deadline_ms"] = deadline_ms;
  state.counters["target_ns"] = 1.2 * deadline_ms * 1e6;
  const std::vector<std::string> urls = serve_stores(10);
  std::set<wide_string> given = wide_set(urls);
  if (!returned(state, "the first sync", manager().bootstrap_config_store(&given))) return;
  hlv::local_service::scenario never;
  never.delay = std::chrono::hours(1);
  for (int i : {2, 5, 8}) service().set_scenario("store", never, urls[static_cast<std::size_t>(i)]);
  for (auto _ : state)
    if (!returned(state, "sync", manager().bootstrap_config_store(&given))) break;
}

// A very long list of stores the service does not know (each answered 404, so refused):
// the time stays bounded, and nothing is stored. Its memory, and that of the synchronisations
// of stored stores, bench/client_memory.sh measures in a client process without the service.
std::vector<std::string> unknown_stores(int count) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) urls.push_back("https://unknown-" + std::to_string(i) + ".example:443");
  return urls;
}

void sync_unknown_ours(benchmark::State& state, int count) {
  const std::set<wide_string> stores = wide_set(unknown_stores(count));
  for (auto _ : state) {
    std::set<wide_string> given = stores;
    if (!returned(state, "sync", manager().bootstrap_config_store(&given))) break;
  }
}

void sync_unknown_one_connection(benchmark::State& state, int count) {
  const std::vector<std::string> urls = unknown_stores(count);
  zrn_bench::curl_session session(roots());
  for (auto _ : state)
    if (!completed(state, [&] { sync_requests(urls, [&](const std::string& url) { return session.get(url); }, 404); }))
      break;
}

template <typename... Args>
benchmark::internal::Benchmark* add(const std::string& name, void (*function)(benchmark::State&, Args...), Args... args) {
  return benchmark::RegisterBenchmark(zrn_bench::with_note(name).c_str(), function, args...)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

std::string stores(int count) { return std::to_string(count) + (count == 1 ? " store" : " stores"); }

const bool registered = [] {
  for (int count : {1, 10, 100}) {
    const std::string name = "e-mail bootstrap of " + stores(count);
    add(name + "|ours", bootstrap_ours, count);
    add(name + multi_peer, bootstrap_multi, count);
    add(name + new_connections, bootstrap_new_connections, count);
    add(name + one_connection, bootstrap_one_connection, count);
  }
  add("e-mail bootstrap of 10 stores, first in a process|ours", bootstrap_cold)->Iterations(1)->Repetitions(1);
  for (int count : {10, 100, 1000, 10000}) {
    const std::string name = "sync of " + stores(count);
    auto* ours = add(name + "|ours", sync_ours, count);
    auto* multi = add(name + multi_peer, sync_multi, count);
    if (count == 10000) {
      ours->Iterations(1);
      multi->Iterations(1);
      continue;  // the serial peers would take minutes
    }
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
  // The service (and its PKI) made before any case.
  return zrn_bench::run_network_benchmarks(argc, argv, [] { zrn_bench::note_tls_group(service().port()); });
}
