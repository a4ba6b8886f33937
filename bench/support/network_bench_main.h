// The main of a benchmark program that talks to the local service: a settings store of its
// own in a temporary folder and the service's roots trusted, both before the module first
// touches either; `before_cases` runs after that and before any case is timed.
#pragma once

#include <functional>
#include <string>

namespace zrn_bench {

int run_network_benchmarks(int argc, char** argv, const std::function<void()>& before_cases = {});

// A case's name with " [note]" before its "|label" when ZRN_BENCH_NOTE is set, so that the
// runs under two OpenSSL settings share one table.
std::string with_note(const std::string& name);

}  // namespace zrn_bench
