// The reference clients of the benchmarks: HTTPS GETs with libcurl, the peer checked
// against the given roots, on a new connection each or all on one.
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

// The best a client can do serially: one handle whose connection (and TLS session) every
// request reuses.
class curl_session {
 public:
  explicit curl_session(const std::string& trusted_roots_file);
  ~curl_session();
  curl_session(const curl_session&) = delete;
  curl_session& operator=(const curl_session&) = delete;
  curl_answer get(const std::string& url);

 private:
  void* handle_;
  std::string roots_;
};

}  // namespace zrn_bench
