// libcurl behind https_get: one multi handle on one engine thread, so connections are kept
// per origin and reused by every caller of the process (libcurl's shared connection cache
// is not safe across threads, its multi handle on one thread is), a share handle for the TLS
// sessions and resolved names, and the process's trusted roots set into every TLS context
// instead of being read from disk again.
//
// libcurl's header comes before this file's own: the REST SDK's headers, which the
// requester's header brings in, define __declspec and dllimport as macros, and clang then
// cannot read curl.h.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "src/client/https_transport.h"
#include "src/outside/certificate_functions.h"

namespace ZRNConfigManager {
namespace {

// What the service has always seen from this module, and nothing more: no Accept header.
constexpr char service_user_agent[] = "cpprestsdk/2.10.18";
constexpr std::size_t spare_handles_kept = 16;
// Idle connections kept for reuse. libcurl's own limit, four for each transfer in progress,
// shrinks as transfers end, so the connections of one burst of side-by-side fetches were
// closed and made again, each with a TLS handshake, by the next. Idle ones still close
// after idle_connection_limit.
constexpr long connections_kept = 64;

struct transfer {
  std::string url;
  request_limits limits;
  cancellation_token cancellation;
  http_answer answer;
  std::size_t header_bytes = 0;
  bool over_body_cap = false;
  bool over_header_cap = false;
  bool ambiguous_length = false;
  bool done = false;
  // Its caller's alone: the end of a transfer wakes the one thread that waits for it.
  std::condition_variable finished;
  CURL* easy = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  // When the service's certificate is for other names than the host asked: those names.
  std::string certificate_names;

  // Under the engine's lock, which the caller waits on: it returns, and the transfer is gone,
  // only once the lock is released.
  void end() {
    done = true;
    finished.notify_one();
  }
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Whether the header section's Content-Length fields, and the list members of each, all
// give one decimal number (or there is none). RFC 9112 6.3: otherwise where the answer ends
// is unknown, an unrecoverable error; repeats of one value are one length (RFC 9110 8.6).
bool one_content_length(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::optional<std::string_view> length;  // without leading zeros
  for (const auto& [name, value] : headers) {
    if (strcasecmp(name.c_str(), "Content-Length") != 0) continue;
    std::string_view rest(value);
    for (bool more = true; more;) {
      const std::size_t comma = rest.find(',');
      std::string_view item = trimmed(rest.substr(0, comma));
      more = comma != std::string_view::npos;
      if (more) rest.remove_prefix(comma + 1);
      if (item.empty() || item.find_first_not_of("0123456789") != std::string_view::npos) return false;
      item.remove_prefix(std::min(item.find_first_not_of('0'), item.size() - 1));
      if (length && *length != item) return false;
      length = item;
    }
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* context) {
  auto* t = static_cast<transfer*>(context);
  const std::size_t length = size * count;
  t->header_bytes += length;
  if (t->header_bytes > t->limits.max_header_bytes) {
    t->over_header_cap = true;
    return 0;  // aborts the transfer
  }
  const std::string_view line = trimmed(std::string_view(data, length));
  http_answer& answer = t->answer;
  if (line.rfind("HTTP/", 0) == 0) {
    // A new header section: an interim (1xx) answer's headers do not belong to the final one.
    answer.status_line.assign(line);
    answer.headers.clear();
    answer.headers_complete = false;
  } else if (line.empty()) {
    if (!one_content_length(answer.headers)) {
      t->ambiguous_length = true;
      return 0;
    }
    answer.headers_complete = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<std::uint64_t>(announced) > t->limits.max_body_bytes) {
      t->over_body_cap = true;
      return 0;
    }
  } else if ((data[0] == ' ' || data[0] == '\t') && !answer.headers.empty()) {
    answer.headers.back().second.append(" ").append(line);  // an obsolete folded line
  } else {
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      answer.headers.emplace_back(std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context) {
  auto* t = static_cast<transfer*>(context);
  const std::size_t length = size * count;
  if (t->answer.body.size() + length > t->limits.max_body_bytes) {
    t->over_body_cap = true;
    return 0;
  }
  t->answer.body.append(data, length);
  return length;
}

bool is_host_mismatch(long verify_result) {
  return verify_result == X509_V_ERR_HOSTNAME_MISMATCH || verify_result == X509_V_ERR_IP_ADDRESS_MISMATCH;
}

// What a failed transfer's code means for whoever has to mend it. The socket's own error
// tells a refused connection from an unreachable one, and a reset from other read errors;
// a reset met inside TLS leaves no socket error, only the system's words for it. The
// certificate check's own result tells a certificate for another name (the wrong service,
// or the right one under another name) from one nobody here trusts: the two have different
// cures.
request_failure failure_of(CURLcode code, long os_error, long verify_result, const char* message) {
  const bool reset = os_error == ECONNRESET || std::strstr(message, std::strerror(ECONNRESET)) != nullptr;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return os_error == ECONNREFUSED ? request_failure::connection_refused : request_failure::other;
    case CURLE_COULDNT_RESOLVE_HOST: return request_failure::name_not_resolved;
    case CURLE_OPERATION_TIMEDOUT: return request_failure::timed_out;
    case CURLE_PEER_FAILED_VERIFICATION:
      return is_host_mismatch(verify_result) ? request_failure::tls_host_mismatch : request_failure::tls_trust;
    case CURLE_SSL_CACERT_BADFILE: return request_failure::tls_trust;
    case CURLE_SSL_CONNECT_ERROR: return reset ? request_failure::connection_reset : request_failure::tls_handshake;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return reset ? request_failure::connection_reset : request_failure::other;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return request_failure::connection_closed;
    default: return request_failure::other;
  }
}

// The host of a URL as OpenSSL takes it: an IPv6 address without its brackets.
std::string host_of(const std::string& url) {
  std::string host;
  CURLU* parts = curl_url();
  char* found = nullptr;
  if (parts != nullptr && curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &found, 0) == CURLUE_OK)
    host = found;
  curl_free(found);
  curl_url_cleanup(parts);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// A name from a certificate as a reader sees it: a byte that a terminal or a log would take
// for something else shows as '?'.
std::string shown_name(const unsigned char* bytes, int length) {
  std::string name;
  for (int i = 0; i < length; ++i) name += bytes[i] > 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '?';
  return name;
}

// The names a certificate is for, as the host check reads them: its DNS names and addresses,
// and its common name when it lists no DNS name. A certificate may list hundreds; the first
// few tell what it is for.
std::string names_of(X509* certificate) {
  constexpr int names_told = 8;
  std::vector<std::string> names;
  int more = 0;
  bool dns_listed = false;
  auto add = [&](std::string name) {
    if (static_cast<int>(names.size()) < names_told) names.push_back(std::move(name));
    else ++more;
  };
  auto* listed = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; i < sk_GENERAL_NAME_num(listed); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(listed, i);
    if (name->type == GEN_DNS) {
      dns_listed = true;
      add(shown_name(ASN1_STRING_get0_data(name->d.dNSName), ASN1_STRING_length(name->d.dNSName)));
    } else if (name->type == GEN_IPADD) {
      const int length = ASN1_STRING_length(name->d.iPAddress);
      char text[INET6_ADDRSTRLEN] = {};
      if ((length == 4 || length == 16) &&
          inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.iPAddress), text, sizeof text))
        add(text);
    }
  }
  GENERAL_NAMES_free(listed);
  if (!dns_listed) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at >= 0) {
      const ASN1_STRING* common = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
      add(shown_name(ASN1_STRING_get0_data(common), ASN1_STRING_length(common)) + " (common name)");
    }
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text.empty() ? "no name" : text;
}

// Where a TLS context keeps its transfer, for the certificate check to reach it.
int transfer_slot() {
  static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return slot;
}

// Leaves every verdict as it is; keeps the names of a certificate for another host, which
// are gone with the connection by the time the transfer ends.
int note_host_mismatch(int verified, X509_STORE_CTX* check) {
  if (verified == 1 || !is_host_mismatch(X509_STORE_CTX_get_error(check))) return verified;
  const auto* ssl = static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(check, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* t = ssl ? static_cast<transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), transfer_slot())) : nullptr;
  X509* certificate = X509_STORE_CTX_get_current_cert(check);
  if (t != nullptr && certificate != nullptr) t->certificate_names = names_of(certificate);
  return verified;
}

// Every TLS context verifies against the roots loaded once for the process, and checks the
// service's name with OpenSSL's own host and address checks beside curl's: an address only
// against the IP subject alternative names (curl alone would take a common name for an
// address when a certificate lists no alternative names), a host name against the DNS ones
// and the common name only when the certificate lists no DNS name, no partial wildcards.
CURLcode prepare_tls_context(CURL*, void* ssl_context, void* transfer_given) {
  auto* context = static_cast<SSL_CTX*>(ssl_context);
  X509_STORE* roots = hlv::certificates::trusted_roots();
  if (roots == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(context, roots);
  // libcurl makes a context for each connection, so it serves the transfer that connects.
  SSL_CTX_set_ex_data(context, transfer_slot(), transfer_given);
  SSL_CTX_set_verify(context, SSL_CTX_get_verify_mode(context), note_host_mismatch);
  const std::string host = host_of(static_cast<const transfer*>(transfer_given)->url);
  X509_VERIFY_PARAM* parameters = SSL_CTX_get0_param(context);
  X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1) return CURLE_OK;
  // Not an address. A name OpenSSL cannot take must not leave the connection unchecked.
  if (host.empty() || X509_VERIFY_PARAM_set1_host(parameters, host.data(), host.size()) != 1)
    return CURLE_PEER_FAILED_VERIFICATION;
  return CURLE_OK;
}

class engine {
 public:
  static engine& instance();

  http_answer get(const std::string& url, const request_limits& limits, const cancellation_token& cancellation);
  // Has the engine thread look at its transfers' tokens again.
  void wake();
  void shut_down();

 private:
  engine();
  void run();
  void start(transfer* t);
  void finish(transfer* t, CURLcode code);
  void fail_everything(const char* reason);
  void fail_cancelled();
  void fail(transfer* t, const char* reason);
  void close_connections();
  CURL* configured_handle(transfer* t);

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<transfer*> queued_;
  std::vector<transfer*> active_;
  CURLM* multi_ = nullptr;  // made and released by the engine thread, under mutex_
  std::thread thread_;
  bool thread_running_ = false;
  bool stopping_ = false;

  // Touched only by the engine thread (or by whoever holds mutex_ while it is not running).
  CURLSH* share_ = nullptr;
  curl_slist* request_headers_ = nullptr;
  std::vector<CURL*> spare_handles_;
};

void shut_down_at_exit() { engine::instance().shut_down(); }

engine& engine::instance() {
  static engine* const made = new engine;  // never destroyed: shut down at exit instead
  return *made;
}

engine::engine() {
  // OpenSSL first, then the exit handler: handlers run in reverse order, so the engine thread
  // is gone before OpenSSL cleans up.
  OPENSSL_init_ssl(0, nullptr);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  share_ = curl_share_init();
  if (share_ != nullptr) {
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  request_headers_ = curl_slist_append(request_headers_, "Accept:");
  request_headers_ = curl_slist_append(request_headers_, "Connection: Keep-Alive");
  std::atexit(shut_down_at_exit);
}

http_answer engine::get(const std::string& url, const request_limits& limits,
                        const cancellation_token& cancellation) {
  transfer t;
  t.url = url;
  t.limits = limits;
  t.cancellation = cancellation;
  // Watched before the lock is taken: the engine thread then sees the token cancelled on its
  // next round, however soon the cancellation comes.
  const cancellation_token::watch woken = cancellation.on_cancel([this] { wake(); });
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_ || cancellation.cancelled()) {
    t.answer.error = stopping_ ? "the transport has shut down" : "cancelled";
    t.answer.failure = request_failure::cancelled;
    return std::move(t.answer);
  }
  queued_.push_back(&t);
  if (!thread_running_) {
    if (thread_.joinable()) thread_.join();  // it has ended: its last step released the lock
    try {
      thread_ = std::thread(&engine::run, this);
      thread_running_ = true;
    } catch (const std::system_error& failure) {
      queued_.pop_back();
      t.answer.error = std::string("no transport thread: ") + failure.what();
      t.answer.failure = request_failure::other;
      return std::move(t.answer);
    }
  } else {
    work_.notify_one();
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }
  t.finished.wait(lock, [&] { return t.done; });
  return std::move(t.answer);
}

void engine::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  work_.notify_one();
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
}

void engine::shut_down() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    work_.notify_one();
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }
  if (thread_.joinable()) thread_.join();
}

// The engine thread. mutex_ is held except while libcurl does I/O or waits for it.
void engine::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto idle_since = std::chrono::steady_clock::now();
  for (;;) {
    fail_cancelled();
    if (stopping_) {
      fail_everything("the transport has shut down");
      close_connections();
      thread_running_ = false;
      return;
    }
    if (active_.empty() && queued_.empty()) {
      if (multi_ == nullptr) {
        thread_running_ = false;
        return;
      }
      // A cancellation has nothing to end here: a request of a cancelled token is never queued.
      const bool woken = work_.wait_until(lock, idle_since + idle_connection_limit,
                                          [this] { return !queued_.empty() || stopping_; });
      if (!woken) close_connections();
      continue;
    }
    while (!queued_.empty()) {
      transfer* t = queued_.front();
      queued_.pop_front();
      start(t);
    }
    if (active_.empty()) continue;

    CURLM* multi = multi_;
    lock.unlock();
    int running = 0;
    curl_multi_perform(multi, &running);
    std::vector<std::pair<transfer*, CURLcode>> finished;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      finished.emplace_back(t, message->data.result);
    }
    lock.lock();
    for (auto& [t, code] : finished) finish(t, code);
    if (active_.empty()) {
      idle_since = std::chrono::steady_clock::now();
      continue;
    }
    if (!queued_.empty() || stopping_) continue;
    lock.unlock();
    // Returns at libcurl's next time-out, on socket activity, or on curl_multi_wakeup.
    curl_multi_poll(multi, nullptr, 0, INT_MAX, nullptr);
    lock.lock();
  }
}

CURL* engine::configured_handle(transfer* t) {
  CURL* easy = nullptr;
  if (!spare_handles_.empty()) {
    easy = spare_handles_.back();
    spare_handles_.pop_back();
    curl_easy_reset(easy);
  } else {
    easy = curl_easy_init();
    if (easy == nullptr) return nullptr;
  }
  const request_limits& limits = t->limits;
  curl_easy_setopt(easy, CURLOPT_URL, t->url.c_str());
  // Every request of the module goes over TLS: a URL of any other scheme is refused before
  // anything is sent. Redirects are never followed (libcurl's default).
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // as before: no proxy, also none from the environment
  curl_easy_setopt(easy, CURLOPT_USERAGENT, service_user_agent);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request_headers_);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(idle_connection_limit.count()));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, prepare_tls_context);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, t);
  if (share_ != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, t);
  return easy;
}

void engine::start(transfer* t) {
  if (multi_ == nullptr) {
    multi_ = curl_multi_init();
    if (multi_ != nullptr) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, connections_kept);
  }
  t->easy = multi_ != nullptr ? configured_handle(t) : nullptr;
  if (t->easy == nullptr || curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
    t->answer.error = "the transport could not set the request up";
    t->answer.failure = request_failure::other;
    if (t->easy != nullptr) curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    t->end();
    return;
  }
  active_.push_back(t);
}

void engine::finish(transfer* t, CURLcode code) {
  curl_multi_remove_handle(multi_, t->easy);
  http_answer& answer = t->answer;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &answer.status);
  if (t->over_header_cap) {
    answer.how = http_answer::ending::headers_over_cap;
    answer.failure = request_failure::answer_too_large;
  } else if (t->ambiguous_length) {
    // As any answer whose framing cannot be read: no answer, nothing stored or forgotten.
    answer.how = http_answer::ending::transport_failure;
    answer.error = "the answer's Content-Length fields give different lengths";
    answer.failure = request_failure::other;
  } else if (t->over_body_cap || code == CURLE_FILESIZE_EXCEEDED) {
    answer.how = http_answer::ending::body_over_cap;
    answer.failure = request_failure::answer_too_large;
  } else if (code == CURLE_OK) {
    answer.how = http_answer::ending::complete;
  } else {
    answer.how = code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT
                     ? http_answer::ending::refused_url
                     : http_answer::ending::transport_failure;
    answer.error = t->error[0] != '\0' ? t->error : curl_easy_strerror(code);
    long os_error = 0, verify_result = X509_V_OK;
    curl_easy_getinfo(t->easy, CURLINFO_OS_ERRNO, &os_error);
    curl_easy_getinfo(t->easy, CURLINFO_SSL_VERIFYRESULT, &verify_result);
    answer.failure = failure_of(code, os_error, verify_result, answer.error.c_str());
    if (answer.failure == request_failure::tls_host_mismatch && !t->certificate_names.empty())
      answer.error += "; the certificate names " + t->certificate_names;
  }
  if (spare_handles_.size() < spare_handles_kept) {
    spare_handles_.push_back(t->easy);
  } else {
    curl_easy_cleanup(t->easy);
  }
  t->easy = nullptr;
  for (auto it = active_.begin(); it != active_.end(); ++it) {
    if (*it == t) {
      active_.erase(it);
      break;
    }
  }
  t->end();
}

void engine::fail(transfer* t, const char* reason) {
  if (t->easy != nullptr) {
    curl_multi_remove_handle(multi_, t->easy);
    curl_easy_cleanup(t->easy);  // its connection may be mid-answer: never reused
    t->easy = nullptr;
  }
  t->answer.error = reason;
  t->answer.failure = request_failure::cancelled;
  t->end();
}

void engine::fail_everything(const char* reason) {
  if (active_.empty() && queued_.empty()) return;
  for (transfer* t : active_) fail(t, reason);
  active_.clear();
  for (transfer* t : queued_) fail(t, reason);
  queued_.clear();
}

// Ends the transfers whose operation was cancelled; the others go on over the same
// connections.
void engine::fail_cancelled() {
  auto cancel_ended = [&](auto& transfers) {
    for (auto it = transfers.begin(); it != transfers.end();) {
      if (!(*it)->cancellation.cancelled()) {
        ++it;
        continue;
      }
      fail(*it, "cancelled");
      it = transfers.erase(it);
    }
  };
  cancel_ended(active_);
  cancel_ended(queued_);
}

void engine::close_connections() {
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  multi_ = nullptr;
}

}  // namespace

http_answer https_get(const std::string& url, const request_limits& limits,
                      const cancellation_token& cancellation) {
  return engine::instance().get(url, limits, cancellation);
}

}  // namespace ZRNConfigManager
