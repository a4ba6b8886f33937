// What the local service was asked since its log was last cleared, by route, so that a
// benchmark can hold the module to the requests its reference makes.
#pragma once

#include <cstddef>
#include <string>

#include "tools/local_service/local_service.h"

namespace zrn_bench {

struct request_census {
  std::size_t domain = 0;     // domain lookups
  std::size_t store = 0;      // store configurations, each store asked once
  std::size_t publickey = 0;  // public keys
};

// Empty when the service received exactly `expected` (and no store twice, and nothing
// else); otherwise what it received, for the benchmark's error.
std::string census_mismatch(const hlv::local_service::service& service, const request_census& expected);

}  // namespace zrn_bench
