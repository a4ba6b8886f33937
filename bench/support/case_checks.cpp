/*
 * Turns a mismatch into an error on the benchmark state and a false result, so the caller can stop
 * the case.
 */
#include "bench/support/case_checks.h"

namespace zrn_bench {

void fail(benchmark::State& state, const std::string& why) { state.SkipWithError(why.c_str()); }

bool returned(benchmark::State& state, const std::string& operation, int code, int expected) {
  if (code == expected) return true;
  fail(state, operation + " returned " + std::to_string(code) + ", not " + std::to_string(expected));
  return false;
}

bool requested(benchmark::State& state, hlv::local_service::service& service, const request_census& expected) {
  const std::string mismatch = census_mismatch(service, expected);
  // Cleared on a mismatch too, but after the comparison, which reads the log.
  service.clear_requests();
  if (mismatch.empty()) return true;
  fail(state, mismatch);
  return false;
}

}  // namespace zrn_bench
