/*
 * Fetches URLs with libcurl in three ways: a fresh handle per request, one handle kept across
 * requests, and a set of handles driven together by a multi handle. Each transfer is set up by
 * prepare, which points the callbacks at a curl_answer, and ends in finish, which throws on a
 * transfer error or else fills in the status. An HTTP error status does not throw there;
 * expect_status is the separate check for it.
 */
#include "bench/support/curl_get.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <stdexcept>

namespace zrn_bench {
namespace {

// A body may arrive in several calls, so each one appends. Returning less than the full byte count
// would make libcurl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl passes one header line per call, not null-terminated and with its line ending, hence the
// copy by length and the trimming. The name is matched in any case, and a later match replaces an
// earlier one.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* out) {
  const std::string line(data, size * count);
  const std::string name = "Halvane-Signature:";
  if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
    std::string value = line.substr(name.size());
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    *static_cast<std::string*>(out) = value;
  }
  return size * count;
}

void initialise_once() {
  // The static is initialised once, even with several threads calling, and its stored code makes
  // later calls throw too after a failure.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) throw std::runtime_error("curl_global_init failed");
}

// The handle keeps pointers to the answer's body and signature, so the answer must stay in place
// until the transfer ends. Setting them again for each request is what moves a reused handle on to
// its new answer.
void prepare(CURL* curl, const std::string& url, const std::string& trusted_roots_file, curl_answer& answer) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, trusted_roots_file.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.signature);
}

void finish(CURL* curl, CURLcode code, const std::string& url, curl_answer& answer) {
  if (code != CURLE_OK) throw std::runtime_error("curl: " + url + ": " + curl_easy_strerror(code));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
}

curl_answer perform(CURL* curl, const std::string& url, const std::string& trusted_roots_file) {
  curl_answer answer;
  prepare(curl, url, trusted_roots_file, answer);
  finish(curl, curl_easy_perform(curl), url, answer);
  return answer;
}

}  // namespace

curl_answer curl_get(const std::string& url, const std::string& trusted_roots_file) {
  initialise_once();
  // A handle per request: nothing (connection, TLS session) is reused between requests.
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  return perform(curl.get(), url, trusted_roots_file);
}

curl_session::curl_session(const std::string& trusted_roots_file) : handle_(nullptr), roots_(trusted_roots_file) {
  initialise_once();
  handle_ = curl_easy_init();
  if (handle_ == nullptr) throw std::runtime_error("curl_easy_init failed");
}

curl_session::~curl_session() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

curl_answer curl_session::get(const std::string& url) { return perform(static_cast<CURL*>(handle_), url, roots_); }

namespace {

void release(void* multi, const std::vector<void*>& handles) {
  for (void* handle : handles) curl_easy_cleanup(static_cast<CURL*>(handle));
  curl_multi_cleanup(static_cast<CURLM*>(multi));
}

}  // namespace

curl_multi_session::curl_multi_session(const std::string& trusted_roots_file, int parallelism)
    : multi_(nullptr), roots_(trusted_roots_file) {
  initialise_once();
  multi_ = curl_multi_init();
  if (multi_ == nullptr) throw std::runtime_error("curl_multi_init failed");
  // libcurl's own limit follows the transfers attached, so it would close connections as
  // each batch ends; this keeps one per transfer at a time.
  curl_multi_setopt(static_cast<CURLM*>(multi_), CURLMOPT_MAXCONNECTS, static_cast<long>(parallelism));
  for (int i = 0; i < parallelism; ++i) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
      // The destructor does not run when the constructor throws, so the handles made so far are
      // freed here.
      release(multi_, handles_);
      throw std::runtime_error("curl_easy_init failed");
    }
    handles_.push_back(easy);
  }
}

curl_multi_session::~curl_multi_session() { release(multi_, handles_); }

std::vector<curl_answer> curl_multi_session::get_all(const std::vector<std::string>& urls) {
  CURLM* multi = static_cast<CURLM*>(multi_);
  // Sized up front and never resized, because prepare gives libcurl pointers into its elements.
  std::vector<curl_answer> answers(urls.size());
  std::vector<CURL*> idle;
  for (void* handle : handles_) idle.push_back(static_cast<CURL*>(handle));
  std::size_t next = 0;
  std::size_t finished = 0;
  // Leaves no transfer attached, also when one fails, so the handles serve the next batch.
  auto detach_all = [&] {
    for (void* handle : handles_) curl_multi_remove_handle(multi, static_cast<CURL*>(handle));
  };
  try {
    while (finished < urls.size()) {
      while (next < urls.size() && !idle.empty()) {
        CURL* easy = idle.back();
        idle.pop_back();
        prepare(easy, urls[next], roots_, answers[next]);
        // The URL's index travels with the handle, so transfers may finish in any order: with two
        // handles and three URLs, if index 1 ends first, its handle goes on to index 2 while index
        // 0 still runs.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(next));
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) throw std::runtime_error("curl_multi_add_handle failed");
        ++next;
      }
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) throw std::runtime_error("curl_multi_perform failed");
      int queued = 0;
      bool any_done = false;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        char* slot = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
        const std::size_t i = reinterpret_cast<std::size_t>(slot);
        // The handle and result are copied out first, because removing the handle invalidates the
        // message.
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi, easy);
        idle.push_back(easy);
        finish(easy, code, urls[i], answers[i]);
        ++finished;
        any_done = true;
      }
      // Waits for activity, at most a second, only when nothing finished; otherwise the freed
      // handles take the next URLs at once.
      if (!any_done && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
        throw std::runtime_error("curl_multi_poll failed");
    }
  } catch (...) {
    detach_all();
    throw;
  }
  return answers;
}

void expect_status(const std::string& url, const curl_answer& answer, long status) {
  if (answer.status != status)
    throw std::runtime_error(url + " answered " + std::to_string(answer.status) + ", not " + std::to_string(status));
}

}  // namespace zrn_bench
