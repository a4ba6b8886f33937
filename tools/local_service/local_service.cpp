#include "tools/local_service/local_service.h"

#include <cpprest/json.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "src/util/base64.h"
#include "tools/local_service/certificate_authority.h"
#include "tools/local_service/https_server.h"
#include "tools/local_service/token_signing.h"

namespace hlv::local_service {
namespace {

using detail::issued_certificate;
using detail::planned_answer;

const std::string domain_prefix = "/ads/root/domain/";
const std::string store_prefix = "/ads/root/url/";
const std::string store_suffix = "/product/tessary/os/windows";
const std::string public_key_path = "/ads/root/publickey";
const std::string primary_identity = "primary";

// The SDK's serialiser escapes exactly as JSON requires.
std::string json_quote(const std::string& text) { return web::json::value::string(text).serialize(); }

std::string without_trailing_slash(std::string text) {
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

request_record classify(const std::string& target) {
  request_record record{target, "other", ""};
  const std::string path = without_trailing_slash(target.substr(0, target.find('?')));
  if (starts_with(path, domain_prefix)) {
    std::string domain = path.substr(domain_prefix.size());
    if (!domain.empty() && domain.find('/') == std::string::npos) record = {target, "domain", domain};
  } else if (starts_with(path, store_prefix)) {
    std::string rest = path.substr(store_prefix.size());
    std::size_t slash = rest.find('/');
    // The segment is base64url as the module's codecs define it (src/util/base64.h).
    if (slash != std::string::npos && rest.substr(slash) == store_suffix)
      record = {target, "store", ZRNConfigManager::base64url_decode(rest.substr(0, slash))};
  } else if (path == public_key_path) {
    record = {target, "publickey", ""};
  }
  return record;
}

// The document with "iat" and "exp" as its first members.
std::string with_window(const std::string& document, std::int64_t iat, std::int64_t exp) {
  std::size_t open = document.find('{');
  if (open == std::string::npos) return document;
  std::size_t next = document.find_first_not_of(" \t\r\n", open + 1);
  std::string window = "\"iat\":" + std::to_string(iat) + ",\"exp\":" + std::to_string(exp);
  if (next != std::string::npos && document[next] != '}') window += ",";
  return document.substr(0, open + 1) + window + document.substr(open + 1);
}

detail::tls_identity tls_identity_of(const issued_certificate& issued) {
  return {issued.certificate_pem, issued.key_pem};
}

planned_answer::endless_part endless_part_of(scenario::endless_answer endless) {
  switch (endless) {
    case scenario::endless_answer::body: return planned_answer::endless_part::body;
    case scenario::endless_answer::chunked_body: return planned_answer::endless_part::chunked_body;
    case scenario::endless_answer::header_line: return planned_answer::endless_part::header_line;
    case scenario::endless_answer::none: break;
  }
  return planned_answer::endless_part::none;
}

const issued_certificate& process_primary_identity() {
  static const issued_certificate primary = detail::make_signing_identity({});
  return primary;
}

}  // namespace

struct service::impl {
  // The answer to one request; `serving` logs it and uses up the scenario's `remaining`.
  planned_answer answer(const std::string& target, bool serving);

  mutable std::mutex mutex;
  std::map<std::string, std::vector<std::string>> domains;
  std::map<std::string, std::string> stores;
  std::map<std::string, std::shared_ptr<const issued_certificate>> identities;
  std::string published = primary_identity;
  std::map<std::pair<std::string, std::string>, scenario> scenarios;
  std::vector<request_record> log;
  // Last: it stops serving before the state above goes away.
  std::unique_ptr<detail::https_server> server;
};

planned_answer service::impl::answer(const std::string& target, bool serving) {
  const request_record record = classify(target);
  std::optional<scenario> chosen;
  std::optional<std::string> document;
  std::shared_ptr<const issued_certificate> signer;
  std::string published_pem;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (serving) log.push_back(record);
    for (const std::string& key : {record.key, std::string()}) {
      auto found = scenarios.find({record.route, key});
      if (found == scenarios.end()) continue;
      chosen = found->second;
      if (serving && found->second.remaining > 0 && --found->second.remaining == 0) scenarios.erase(found);
      break;
    }
    if (record.route == "domain") {
      auto found = domains.find(record.key);
      if (found != domains.end()) {
        std::string urls;
        for (const std::string& url : found->second) urls += (urls.empty() ? "" : ",") + std::string("{\"url\":") + json_quote(url) + "}";
        document = "{\"tessary\":{\"serviceUrls\":[" + urls + "]}}";
      }
    } else if (record.route == "store") {
      auto found = stores.find(record.key);
      if (found != stores.end()) document = found->second;
    } else if (record.route == "publickey") {
      document = "{\"certificate\":" + json_quote(identities.at(published)->certificate_pem) + "}";
    }
    auto identity = identities.find(chosen && !chosen->signer.empty() ? chosen->signer : published);
    if (identity != identities.end()) signer = identity->second;
  }

  planned_answer planned;
  if (!chosen && !document) {
    planned.status = 404;
    planned.headers.emplace_back("Content-Type", "application/json");
    planned.body = "{\"error\":\"not found\"}";
    return planned;
  }
  const scenario s = chosen.value_or(scenario{});
  planned.headers.emplace_back("Content-Type", s.content_type);
  planned.headers.insert(planned.headers.end(), s.headers.begin(), s.headers.end());
  planned.status = static_cast<unsigned>(s.status);
  planned.delay = s.delay;
  planned.reset_connection = s.reset_connection;
  planned.close_connection = s.close_connection;
  planned.endless = endless_part_of(s.endless);
  planned.trickle = s.trickle;
  planned.close_after_answer = s.close_after_answer;
  planned.interim_heads = s.interim_heads;
  planned.content_lengths = s.content_lengths;
  if (s.body) {
    planned.body = *s.body;
  } else {
    planned.body = document.value_or("{}");
    // The key answer carries no window unless a scenario asks for one.
    bool windowed = record.route != "publickey" || s.iat || s.exp;
    if (windowed && !s.omit_window) {
      std::int64_t now = std::time(nullptr);
      planned.body = with_window(planned.body, s.iat.value_or(now - 60), s.exp.value_or(now + 3600));
    }
  }
  if (s.signature != signature_mode::missing && signer) {
    std::string token = detail::sign_body(planned.body, signer->key.get());
    if (s.signature == signature_mode::corrupt) token = detail::corrupt_token(token);
    const char* name = s.signature == signature_mode::lower_case_header ? "halvane-signature" : "Halvane-Signature";
    planned.headers.emplace_back(name, token);
  }
  return planned;
}

service::service() : impl_(std::make_unique<impl>()) {
  const detail::process_authorities& roots = detail::authorities();
  impl_->identities[primary_identity] = std::make_shared<issued_certificate>(process_primary_identity());
  impl* state = impl_.get();
  impl_->server = std::make_unique<detail::https_server>(
      [state](const std::string& target) {
        try {
          return state->answer(target, true);
        } catch (const std::exception& error) {
          planned_answer failed;
          failed.status = 500;
          failed.body = error.what();
          return failed;
        }
      },
      // In the order of tls_certificate.
      std::vector<detail::tls_identity>{
          tls_identity_of(roots.tls_under_trusted_root), tls_identity_of(roots.tls_under_untrusted_root),
          tls_identity_of(roots.tls_for_wrong_name), tls_identity_of(roots.tls_for_wrong_name_common_name_address),
          tls_identity_of(roots.tls_for_wrong_name_common_name_localhost),
          tls_identity_of(roots.tls_for_common_name_only), tls_identity_of(roots.tls_for_address_common_name_only),
          tls_identity_of(roots.tls_with_partial_wildcard)});
}

service::~service() { impl_->server.reset(); }

int service::port() const { return impl_->server->port(); }

std::string service::origin() const { return "https://127.0.0.1:" + std::to_string(port()); }

void service::set_domain(const std::string& domain, const std::vector<std::string>& store_urls) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->domains[domain] = store_urls;
}

void service::set_store(const std::string& store_url, const std::string& json_document) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->stores[store_url] = json_document;
}

void service::remove_store(const std::string& store_url) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->stores.erase(store_url);
}

void service::remove_domain(const std::string& domain) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->domains.erase(domain);
}

void service::add_signing_identity(const std::string& name, const signing_identity_options& options) {
  auto identity = std::make_shared<issued_certificate>(detail::make_signing_identity(options));
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->identities[name] = std::move(identity);
}

void service::add_signing_key(const std::string& name, const std::string& private_key_pem,
                              const std::string& published_text) {
  auto identity =
      std::make_shared<issued_certificate>(detail::imported_signing_identity(private_key_pem, published_text));
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->identities[name] = std::move(identity);
}

void service::publish_key(const std::string& name) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->identities.count(name) == 0) throw std::invalid_argument("no signing identity " + name);
  impl_->published = name;
}

std::string service::certificate_pem(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto found = impl_->identities.find(name);
  if (found == impl_->identities.end()) throw std::invalid_argument("no signing identity " + name);
  return found->second->certificate_pem;
}

void service::set_scenario(const std::string& route, const scenario& s, const std::string& key) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!s.signer.empty() && impl_->identities.count(s.signer) == 0)
    throw std::invalid_argument("no signing identity " + s.signer);
  if (s.remaining == 0) {
    impl_->scenarios.erase({route, key});
    return;
  }
  impl_->scenarios[{route, key}] = s;
}

void service::clear_scenarios() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->scenarios.clear();
}

void service::present_tls_certificate(tls_certificate which) {
  impl_->server->present_identity(static_cast<std::size_t>(which));
}

answer_at_rest service::answer_for(const std::string& target) {
  planned_answer planned = impl_->answer(target, false);
  return {static_cast<int>(planned.status), std::move(planned.headers), std::move(planned.body)};
}

std::vector<request_record> service::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log;
}

std::size_t service::count_requests(const std::string& route, const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::size_t count = 0;
  for (const request_record& record : impl_->log)
    if (record.route == route && (key.empty() || record.key == key)) ++count;
  return count;
}

std::size_t service::count_connections() const { return impl_->server->connections_accepted(); }

void service::clear_requests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->log.clear();
}

}  // namespace hlv::local_service
