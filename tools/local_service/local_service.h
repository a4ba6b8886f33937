// A real HTTPS discovery and configuration service on 127.0.0.1, for the tests, the
// benchmarks and the demo. It makes a throwaway PKI, serves
//   GET /ads/root/domain/<domain>/                                  -> {"tessary":{"serviceUrls":[{"url":...}]}}
//   GET /ads/root/url/<base64url(store)>/product/tessary/os/windows/ -> the store's document
//   GET /ads/root/publickey                                         -> {"certificate":"<PEM>"}
// signs every body as the module verifies it (token "<header>.<base64url(signature)>" over
// "<header>." + Base64(body) without "=" padding, RSA with SHA-256) in "Halvane-Signature",
// and logs every request it receives. Scenarios make any route fail in any way the module
// must survive.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hlv::local_service {

// The throwaway PKI. Made once per process and shared by every service in it, because the
// module loads its trusted roots once per process.
struct pki {
  std::string folder;               // temporary folder holding the files below
  std::string trusted_root_file;    // PEM root CA; SSL_CERT_FILE points here
  std::string untrusted_root_file;  // a second root that nobody trusts
};
const pki& process_pki();
// Sets SSL_CERT_FILE to process_pki().trusted_root_file (and unsets SSL_CERT_DIR). Call it
// before the module makes its first request or verification.
void trust_process_pki();

// A key pair and certificate that can sign answers or be published as the public key.
struct signing_identity_options {
  std::string subject_common_name = "Halvane, Inc.";
  bool under_untrusted_root = false;
  bool expired = false;
  bool self_signed = false;
};

enum class signature_mode {
  valid,              // "Halvane-Signature" with a valid token
  missing,            // no signature header
  lower_case_header,  // "halvane-signature" with a valid token
  corrupt,            // a token whose signature bytes are wrong
};

// How one route answers. Unset fields keep the route's normal answer. Whatever the status,
// the answer carries the route's body and signature header (a client must ignore them on
// anything but 200); a scenario also answers for a domain or store the service does not
// know, with the body "{}" plus the window.
struct scenario {
  int status = 200;
  std::optional<std::string> body;      // replaces the document (sent exactly as given, signed)
  signature_mode signature = signature_mode::valid;
  std::string signer;                   // identity that signs; empty: the published one
  std::optional<std::int64_t> iat;      // absolute seconds since 1970; default now - 60
  std::optional<std::int64_t> exp;      // default now + 3600 (the key answer has no window
                                        // unless one of these is set)
  bool omit_window = false;             // send the document without "iat"/"exp"
  std::chrono::milliseconds delay{0};   // wait before answering
  bool reset_connection = false;        // close the TCP connection with RST, no answer
  bool close_connection = false;        // close the connection cleanly, no answer
  // Answers without end, sent as fast as the client reads: a body announced as 64 GiB, a
  // chunked body, a header line. Status and headers are the route's.
  enum class endless_answer { none, body, chunked_body, header_line };
  endless_answer endless = endless_answer::none;
  std::chrono::milliseconds trickle{0};  // sends the whole answer one byte per interval
  bool close_after_answer = false;       // closes the kept-alive connection after answering
  int remaining = -1;                   // answers this many requests, then the route is normal again; -1: always
                                        // (set_scenario with 0 removes the scenario)
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // further headers, sent as given
  // When either is set, the answer is written by hand and the connection closed after it:
  // first these interim (1xx) answers, each a whole head as given (status line, header
  // lines, empty line), then the answer with a Content-Length field for each of these
  // values in place of its own (none given: its own).
  std::vector<std::string> interim_heads;
  std::vector<std::string> content_lengths;
};

// The service's TLS certificates. All but `untrusted_root` come from the trusted root.
enum class tls_certificate {
  genuine,         // subject alternative names IP:127.0.0.1 and DNS:localhost; common name 127.0.0.1
  untrusted_root,  // the same names, from the root nobody trusts
  // Subject alternative name DNS:wrong.example only, with the common name wrong.example,
  // 127.0.0.1 or localhost: a client that falls back to the common name while the
  // certificate lists DNS names takes the last two for the service's own.
  wrong_name,
  wrong_name_common_name_address,
  wrong_name_common_name_localhost,
  // No subject alternative names; the common name localhost, or 127.0.0.1 (which never
  // stands for an address).
  common_name_only,
  address_common_name_only,
  // DNS:f*.bar.localhost (a partial wildcard, which names nothing) and DNS:exact.bar.localhost;
  // names under localhost reach 127.0.0.1 without a resolver.
  partial_wildcard,
};

// An answer as a file server holds it: what the service answers to a GET of one target, so
// that another HTTP server can serve the same signed documents.
struct answer_at_rest {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type and the signature among them
  std::string body;
};

struct request_record {
  std::string target;  // path and query as requested
  std::string route;   // "domain", "store", "publickey" or "other"
  std::string key;     // the domain, or the decoded store URL, or empty
};

class service {
 public:
  // Binds 127.0.0.1 on a free port and starts serving on a thread of its own.
  service();
  ~service();  // stops and joins
  service(const service&) = delete;
  service& operator=(const service&) = delete;

  int port() const;
  std::string origin() const;  // "https://127.0.0.1:<port>", for HLV_PRODUCTION_URL

  // Content. A store document is a JSON object (the service adds "iat" and "exp").
  void set_domain(const std::string& domain, const std::vector<std::string>& store_urls);
  void set_store(const std::string& store_url, const std::string& json_document);
  void remove_store(const std::string& store_url);  // then answered with 404
  void remove_domain(const std::string& domain);    // then answered with 404

  // Identities. "primary" exists from the start and is published.
  void add_signing_identity(const std::string& name, const signing_identity_options& options);
  // An identity made elsewhere: the private key (PEM) that signs, and the key text the
  // public-key answer then carries, which may be anything.
  void add_signing_key(const std::string& name, const std::string& private_key_pem, const std::string& published_text);
  void publish_key(const std::string& name);      // which certificate /ads/root/publickey returns
  std::string certificate_pem(const std::string& name) const;

  // Scenarios, per route: "domain", "store", "publickey"; with `key` for one domain or store only.
  void set_scenario(const std::string& route, const scenario& s, const std::string& key = "");
  void clear_scenarios();
  // The TLS certificate that every request meets from now on: new connections show it, and
  // a connection kept alive from before closes at its next request, unanswered and unlogged.
  void present_tls_certificate(tls_certificate which);

  // What the service would answer to a GET of `target` now, without logging a request or
  // using up a scenario's `remaining`. What a scenario does to the connection or the timing
  // (delay, reset, close, endless answers, trickle) has no form at rest and is left out.
  answer_at_rest answer_for(const std::string& target);

  std::vector<request_record> requests() const;
  std::size_t count_requests(const std::string& route, const std::string& key = "") const;
  std::size_t count_connections() const;  // TCP connections accepted since the start
  void clear_requests();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace hlv::local_service
