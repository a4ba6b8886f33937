// The reference clients of the benchmarks: HTTPS GETs with libcurl, the peer checked
// against the given roots: serially on a new connection each or all on one, or side by side
// over connections kept alive between batches.
#pragma once

#include <string>
#include <vector>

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

// The best peer a client has: one multi handle running `parallelism` transfers at once,
// whose connections (and their TLS sessions) stay open from one batch to the next, as the
// module's transport keeps its own. It only fetches: nothing is parsed or verified.
class curl_multi_session {
 public:
  curl_multi_session(const std::string& trusted_roots_file, int parallelism);
  ~curl_multi_session();
  curl_multi_session(const curl_multi_session&) = delete;
  curl_multi_session& operator=(const curl_multi_session&) = delete;
  // Every URL, at most `parallelism` at a time; the answers in the order of `urls`. Throws
  // std::runtime_error when a transfer fails.
  std::vector<curl_answer> get_all(const std::vector<std::string>& urls);

 private:
  void* multi_;
  std::vector<void*> handles_;  // one per transfer at a time, reused batch after batch
  std::string roots_;
};

// Throws std::runtime_error naming the URL unless the answer has `status`.
void expect_status(const std::string& url, const curl_answer& answer, long status);

}  // namespace zrn_bench
