// Whole operations as a user meets them in a client that has just started: each iteration a
// new client process (bench_sync_client: the shared module as a client loads it), whose
// connections and TLS sessions are all new, beside `curl -Z --parallel-max 8` fetching the
// same URLs in a new process of its own. Both are timed from their start to their exit, and
// both are held to the same requests. The local service runs in this process.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/case_checks.h"
#include "bench/support/child_process.h"
#include "bench/support/network_bench_main.h"
#include "bench/support/request_census.h"
#include "bench/support/sample_store.h"
#include "bench/support/tls_group.h"
#include "tools/local_service/local_service.h"

namespace {

namespace fs = std::filesystem;
using zrn_bench::child_result;
using zrn_bench::request_census;

constexpr char curl_parallel[] = "|curl -Z --parallel-max 8";
constexpr int curl_parallelism = 8;

hlv::local_service::service& service() {
  static hlv::local_service::service instance;
  return instance;
}

const std::string& roots() { return hlv::local_service::process_pki().trusted_root_file; }

// This program's files, in a folder removed when it ends.
const fs::path& scratch() {
  static const struct folder {
    fs::path path;
    folder() {
      std::string pattern = (fs::temp_directory_path() / "zrn-fresh-XXXXXX").string();
      if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
      path = pattern;
    }
    ~folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } instance;
  return instance.path;
}

fs::path write_lines(const std::string& name, const std::vector<std::string>& lines) {
  const fs::path path = scratch() / name;
  std::ofstream file(path);
  for (const std::string& line : lines) file << line << "\n";
  if (!file) throw std::runtime_error("cannot write " + path.string());
  return path;
}

// The client's settings store; the module finds the service through HLV_PRODUCTION_URL.
std::map<std::string, std::string> client_environment(const fs::path& settings_store) {
  return {{"HLV_PRODUCTION_URL", service().origin()}, {"HLV_SETTINGS_STORE", settings_store.string()}};
}

// A settings store with the mechanism switched on and nothing else.
void make_enabled_store(const fs::path& settings_store) {
  const child_result made = zrn_bench::run_child({ZRN_BENCH_ZRNCTL, "settings", "flag", "configManagerEnabled", "on"},
                                                 "/dev/null", client_environment(settings_store));
  if (made.exit_code != 0) throw std::runtime_error("zrnctl could not switch the mechanism on");
}

void remove_store_files(const fs::path& settings_store) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(settings_store.string() + suffix);
}

// A copy of a settings store that no process has open, with its write-ahead log, if any.
void copy_store(const fs::path& from, const fs::path& to) {
  remove_store_files(to);
  fs::copy_file(from, to);
  const fs::path log = from.string() + "-wal";
  if (fs::exists(log)) fs::copy_file(log, to.string() + "-wal");
}

// A client run to its end; false (and the case failed) unless it printed `expected` and the
// service received exactly the requests of `census`. Timed iterations pass their state's
// manual time.
bool client_ran(benchmark::State& state, const std::vector<std::string>& argv, const fs::path& input,
                const std::map<std::string, std::string>& environment, const std::string& expected,
                const request_census& census, bool timed) {
  const child_result result = zrn_bench::run_child(argv, input.string(), environment);
  if (timed) state.SetIterationTime(result.seconds);
  if (result.exit_code != 0 || result.output != expected) {
    zrn_bench::fail(state, argv[0] + " exited with " + std::to_string(result.exit_code) + " and printed \"" +
                               result.output.substr(0, 200) + "\", not \"" + expected + "\"");
    return false;
  }
  return zrn_bench::requested(state, service(), census);
}

// A synchronisation between two polls, started cold: every store stored and the key held by
// a first synchronisation, then each iteration a new process synchronising them again.
void sync_ours(benchmark::State& state, int count) {
  state.counters[std::string("target_ratio") + curl_parallel] = 1.15;
  const fs::path stores = write_lines("stores-" + std::to_string(count) + ".txt", zrn_bench::serve_sample_stores(service(), count));
  const fs::path settings_store = scratch() / ("sync-" + std::to_string(count) + ".db");
  const std::map<std::string, std::string> environment = client_environment(settings_store);
  const request_census census{0, static_cast<std::size_t>(count), 0};
  if (!zrn_bench::completed(state, [&] {
        remove_store_files(settings_store);
        make_enabled_store(settings_store);
      }))
    return;
  service().clear_requests();
  // The first synchronisation stores the stores and fetches the key.
  if (!client_ran(state, {ZRN_BENCH_SYNC_CLIENT}, stores, environment, "0\n", {0, census.store, 1}, false)) return;
  for (auto _ : state)
    if (!client_ran(state, {ZRN_BENCH_SYNC_CLIENT}, stores, environment, "0\n", census, true)) break;
}

// The first e-mail bootstrap of a new client: a settings store with nothing in it but the
// mechanism switched on, copied afresh before each iteration.
void bootstrap_ours(benchmark::State& state, int count) {
  state.counters[std::string("target_ratio") + curl_parallel] = 1.25;
  zrn_bench::serve_sample_stores(service(), count);
  const fs::path empty_store = scratch() / "enabled.db";
  const fs::path settings_store = scratch() / ("bootstrap-" + std::to_string(count) + ".db");
  const std::map<std::string, std::string> environment = client_environment(settings_store);
  const request_census census{1, static_cast<std::size_t>(count), 1};
  if (!zrn_bench::completed(state, [&] {
        remove_store_files(empty_store);
        make_enabled_store(empty_store);
      }))
    return;
  service().clear_requests();
  for (auto _ : state) {
    copy_store(empty_store, settings_store);
    if (!client_ran(state, {ZRN_BENCH_SYNC_CLIENT, "--email", zrn_bench::sample_email}, "/dev/null", environment,
                    "0\n0\n", census, true))
      break;
  }
}

// curl in a process of its own, eight transfers at a time, every answer required to be 200.
void curl_fetches(benchmark::State& state, const std::vector<std::string>& urls, const request_census& census) {
  std::vector<std::string> argv = {"curl", "-Z", "--parallel-max", std::to_string(curl_parallelism),
                                   "--silent", "--show-error", "--no-progress-meter", "--cacert", roots(), "--write-out", "%{http_code}\\n"};
  std::string expected;
  for (const std::string& url : urls) {
    argv.insert(argv.end(), {"--output", "/dev/null", url});
    expected += "200\n";
  }
  service().clear_requests();
  for (auto _ : state)
    if (!client_ran(state, argv, "/dev/null", {}, expected, census, true)) break;
}

void sync_curl(benchmark::State& state, int count) {
  const std::vector<std::string> urls =
      zrn_bench::store_config_urls(service(), zrn_bench::serve_sample_stores(service(), count));
  curl_fetches(state, urls, {0, static_cast<std::size_t>(count), 0});
}

// The N + 2 requests of a first bootstrap: the domain's list, every store, the key.
void bootstrap_curl(benchmark::State& state, int count) {
  std::vector<std::string> urls = {zrn_bench::domain_lookup_url(service())};
  for (const std::string& url : zrn_bench::store_config_urls(service(), zrn_bench::serve_sample_stores(service(), count)))
    urls.push_back(url);
  urls.push_back(zrn_bench::public_key_url(service()));
  curl_fetches(state, urls, {1, static_cast<std::size_t>(count), 1});
}

void add(const std::string& name, void (*function)(benchmark::State&, int), int count) {
  benchmark::RegisterBenchmark(zrn_bench::with_note(name).c_str(), function, count)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
  for (int count : {100, 1000}) {
    const std::string name = "sync of " + std::to_string(count) + " stores, fresh process, cold connections";
    add(name + "|ours", sync_ours, count);
    add(name + curl_parallel, sync_curl, count);
  }
  for (int count : {10, 100}) {
    const std::string name = "e-mail bootstrap of " + std::to_string(count) + " stores, fresh process";
    add(name + "|ours", bootstrap_ours, count);
    add(name + curl_parallel, bootstrap_curl, count);
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  return zrn_bench::run_network_benchmarks(argc, argv, [] { zrn_bench::note_tls_group(service().port()); });
}
