// The checks that fail a benchmark case, so that its row says FAIL instead of showing a
// figure: a code other than the one expected, requests other than the peer's, a peer that
// could not fetch.
#pragma once

#include <benchmark/benchmark.h>

#include <exception>
#include <string>

#include "bench/support/request_census.h"
#include "tools/local_service/local_service.h"

namespace zrn_bench {

void fail(benchmark::State& state, const std::string& why);

// False (and the case failed) unless `operation` returned `expected` (0: success).
bool returned(benchmark::State& state, const std::string& operation, int code, int expected = 0);

// False (and the case failed) unless the service received exactly `expected` since its log
// was last cleared; the log is cleared for the next iteration.
bool requested(benchmark::State& state, hlv::local_service::service& service, const request_census& expected);

// Runs `work`, failing the case when it throws; false then.
template <typename Work>
bool completed(benchmark::State& state, Work work) {
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    fail(state, error.what());
    return false;
  }
}

}  // namespace zrn_bench
