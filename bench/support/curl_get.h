// The reference client of the benchmarks: one HTTPS GET with libcurl on a new connection,
// the peer checked against the given roots.
#pragma once

#include <string>

namespace zrn_bench {

struct curl_answer {
  long status = 0;
  std::string body;
  std::string signature;  // the "Halvane-Signature" header, or empty
};

// Throws std::runtime_error when the request itself fails.
curl_answer curl_get(const std::string& url, const std::string& trusted_roots_file);

}  // namespace zrn_bench
