/*
 * Reads the module's JSON record of its last operations and turns it into results the commands can
 * judge and explain. The text is fetched with a size-then-read exchange, parsed, narrowed to one
 * kind of operation and copied into plain structs. What a user sees of a store rests on one test
 * of whether it failed, so cause, hint, exit status and JSON member agree. A refused write is
 * looked at first, then the transport error, then the HTTP status, and last the module's code.
 */
#include "tools/zrnctl/outcomes.h"

#include <cpprest/base_uri.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "tools/zrnctl/report.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "zrn/config_manager.h"
#include "zrn/return_codes.h"

namespace zrnctl {
namespace {

namespace codes = ZRNConfigManager::codes;
using web::json::value;

// A missing member, a null and a value of another type all come back as empty text, so callers
// cannot tell them apart.
std::string text_member(const value& item, const char* name) {
  return item.has_field(name) && item.at(name).is_string() ? item.at(name).as_string() : std::string();
}

// Unlike text_member, this keeps absence distinct from a value: a recorded 0 is returned as 0,
// while a missing or non-integer member gives nullopt.
std::optional<int> number_member(const value& item, const char* name) {
  if (!item.has_field(name) || !item.at(name).is_integer()) return std::nullopt;
  return item.at(name).as_integer();
}

// The module tells the size the text needs; an operation finishing on another thread (the
// processor's, under watch) may grow the record between the question and the read, and the
// read that misses tells the new size, so one more read suffices unless operations keep
// finishing: then there is no text to show this time.
std::string outcomes_text() {
  // The size comes back negated: -120 means 120 characters are needed. A result of 0 or above
  // leaves nothing to read, so the loop is skipped and the text is empty.
  int needed = -HlvGetStoreOutcomes(nullptr, 0);
  for (int read = 0; read < 2 && needed > 0; ++read) {
    std::vector<zrn_wchar> buffer(static_cast<std::size_t>(needed));
    const int result = HlvGetStoreOutcomes(buffer.data(), needed);
    if (result == 0) return to_utf8(buffer.data());
    // If the record grew to 150 after the question, the read answers -150 and the second pass
    // allocates 150.
    needed = -result;
  }
  return {};
}

// The roots the module trusts: OpenSSL's default store, which SSL_CERT_FILE and SSL_CERT_DIR
// replace.
std::string trust_store_in_use() {
  const char* file = std::getenv(X509_get_default_cert_file_env());
  const char* dir = std::getenv(X509_get_default_cert_dir_env());
  // The suffix belongs to the default path alone, because the + binds tighter than the
  // conditional. The directory is mentioned further down just when its variable is set and not
  // empty.
  std::string text = std::string("SSL_CERT_FILE=") + (file && *file ? file : std::string(X509_get_default_cert_file()) +
                                                                               " (the default; SSL_CERT_FILE is unset)");
  if (dir && *dir) text += std::string(", SSL_CERT_DIR=") + dir;
  return text;
}

// Turns the record's kind into words for cause_of; a kind not listed here still gets a general
// sentence, so the cause is never blank.
std::string transport_words(const std::string& kind) {
  if (kind == "connection_refused") return "connection refused (nothing listens there)";
  if (kind == "connection_reset") return "connection reset by the service";
  if (kind == "connection_closed") return "the service closed the connection without answering";
  if (kind == "tls_trust") return "TLS trust failure: the service's certificate is not trusted";
  if (kind == "tls_host_mismatch") return "TLS host mismatch: the service's certificate is for another host name";
  if (kind == "tls_handshake") return "the TLS handshake failed";
  if (kind == "timed_out") return "time-out: no answer within the request's deadline";
  if (kind == "name_not_resolved") return "the service's host name does not resolve";
  if (kind == "answer_too_large") return "the answer was larger than its cap";
  if (kind == "cancelled") return "the request was cancelled";
  return "the request failed";
}

// The host of the URL asked, as the certificate had to name it.
std::string host_asked(const store_result& r) {
  // web::uri throws on a malformed URL. That becomes an empty host here, which host_mismatch_hint
  // replaces with general words, so a bad endpoint cannot stop the report.
  try {
    return web::uri(r.endpoint).host();
  } catch (const std::exception&) {
    return {};
  }
}

// What the certificate is for, from the module's words for a host mismatch; empty when they
// do not say.
std::string certificate_names(const store_result& r) {
  // This text must match the module's wording exactly, and the names must be the last thing in the
  // detail: everything after the last marker is taken. "...; the certificate names a.example.org"
  // gives "a.example.org".
  static const std::string marker = "; the certificate names ";
  const std::size_t at = r.detail.rfind(marker);
  return at == std::string::npos ? std::string() : r.detail.substr(at + marker.size());
}

std::string host_mismatch_hint(const store_result& r) {
  std::string host = host_asked(r);
  if (host.empty()) host = "the host asked";
  const std::string names = certificate_names(r);
  // The parentheses keep the choice of opening apart from the advice, so the advice follows either
  // one.
  return (names.empty() ? "the service's certificate does not name " + host
                        : "the service's certificate names " + names + ", not " + host) +
         ": set HLV_PRODUCTION_URL (and HLV_STAGING_URL) to a host the certificate names, or give the service a "
         "certificate for " + host;
}

// " (asked https://...: the transport's words)", or less when less is known.
std::string asked(const store_result& r, bool with_detail) {
  // With neither endpoint nor wanted detail the result is empty, so callers can append it without
  // a check. The leading space is part of the text for the same reason.
  const bool detail = with_detail && !r.detail.empty();
  if (r.endpoint.empty()) return detail ? " (" + r.detail + ")" : "";
  return " (asked " + r.endpoint + (detail ? ": " + r.detail : "") + ")";
}

}  // namespace

// The pointer refers into `stores`, so it lasts no longer than this result and is invalidated when
// the vector reallocates. With duplicates the first entry wins.
const store_result* operation_result::find(const std::string& store) const {
  for (const store_result& result : stores)
    if (result.store == store) return &result;
  return nullptr;
}

// No text and text that does not parse both become JSON null, which last_operation then treats as
// no record.
value outcomes_document() {
  const std::string text = outcomes_text();
  if (text.empty()) return value::null();
  try {
    return value::parse(text);
  } catch (const std::exception&) {
    return value::null();
  }
}

// A missing kind is an ordinary nullopt, but a record that is present and malformed still throws
// from operation_of, so callers need to expect both.
std::optional<operation_result> last_operation(const std::string& kind) {
  const value document = outcomes_document();
  if (!document.is_object() || !document.has_field(kind) || !document.at(kind).is_object()) return std::nullopt;
  return operation_of(document.at(kind));
}

// "sequence", "code" and "stores" are required, since at() throws without them. The members read
// through text_member and number_member are optional and fall back to empty values.
operation_result operation_of(const value& record) {
  operation_result result;
  result.sequence = record.at("sequence").as_number().to_int64();
  result.code = record.at("code").as_integer();
  result.finished = text_member(record, "finished");
  result.app_settings = text_member(record, "app_settings");
  for (const value& item : record.at("stores").as_array()) {
    store_result store;
    // The choice depends on the member's presence, not its type: a "store" that is not a string
    // gives an empty name and does not fall back to "domain".
    store.store = item.has_field("store") ? text_member(item, "store") : text_member(item, "domain");
    store.code = number_member(item, "code");
    store.endpoint = text_member(item, "endpoint");
    store.http_status = number_member(item, "http_status");
    store.transport_error = text_member(item, "transport_error");
    store.detail = text_member(item, "detail");
    store.outcome = text_member(item, "outcome");
    store.reason = text_member(item, "reason");
    // The module answers 20 for a store whose fetch could not be recorded, too.
    store.write_refused = (item.has_field("settings_write_refused") && item.at("settings_write_refused").as_bool()) ||
                          store.code == codes::settings_not_writable;
    store.stores_found = number_member(item, "stores_found").value_or(0);
    result.stores.push_back(std::move(store));
  }
  // Absent from an older module's record.
  if (record.has_field("schedule") && record.at("schedule").is_object()) {
    // Without a schedule the struct's defaults stand. `spread` stays optional so that a recorded 0
    // differs from none, whereas the two counts treat absence as 0.
    const value& schedule = record.at("schedule");
    result.respread = text_member(schedule, "respread");
    result.failures_ended = number_member(schedule, "failures_ended").value_or(0);
    result.spread = number_member(schedule, "spread");
    result.failed_syncs = number_member(schedule, "failed_syncs").value_or(0);
    result.next_attempt = text_member(schedule, "next_attempt");
  }
  return result;
}

// The refused write is tested before "forgotten", so a store that was forgotten but whose change
// could not be written still counts as failed. A store without a code, one not fetched, has not
// failed unless its write was refused.
bool store_failed(const store_result& r) {
  if (r.write_refused) return true;
  // The service's refusal forgets a store: that is the synchronisation doing its work.
  if (r.outcome == "forgotten") return false;
  return r.code && *r.code != codes::success && *r.code != codes::no_claimant;
}

// The refused write is handled first because it can occur without a failing code, or with no code
// at all. It is explained by the settings store's present problem, or by its path when no problem
// is reported.
std::string cause_of(const store_result& r) {
  if (r.write_refused) {
    const std::string problem = settings_view::write_problem();
    return problem.empty() ? "the settings store " + settings_view::path() + " refused to write it" : problem;
  }
  if (!store_failed(r)) return {};
  if (!r.transport_error.empty())
    return "no answer from the service: " + transport_words(r.transport_error) + asked(r, true);
  // Dereferencing is valid here: with no refused write, store_failed returns true just for a store
  // that has a code.
  const int code = *r.code;
  if (r.http_status && *r.http_status != 200)
    return "the service answered HTTP " + std::to_string(*r.http_status) +
           (*r.http_status == 404 ? ", it does not serve this" : "") + asked(r, false);
  if (code == codes::no_answer && r.endpoint.empty()) return "no service endpoint was asked";
  return code_text(code) + asked(r, false);
}

// Follows the order of cause_of, so the advice fits the cause shown beside it. Keep the two in
// step when adding a transport kind.
std::string hint_for(const store_result& r) {
  if (r.write_refused)
    return "make the settings store writable for this user, or name another with --settings-store";
  if (!store_failed(r)) return {};
  const std::string& kind = r.transport_error;
  if (kind == "tls_trust")
    return "the roots zrnctl trusts are those of " + trust_store_in_use() +
           "; point SSL_CERT_FILE at the file of the root that issued the service's certificate";
  if (kind == "tls_host_mismatch") return host_mismatch_hint(r);
  if (kind == "connection_refused")
    return "nothing listens at the service's address: check HLV_PRODUCTION_URL (and HLV_STAGING_URL) and that the "
           "service runs";
  if (kind == "timed_out")
    return "the service did not answer in time: check the network, or allow longer with --timeout SECONDS";
  if (kind == "connection_reset" || kind == "connection_closed" || kind == "tls_handshake")
    return "the service dropped the connection: check that HLV_PRODUCTION_URL names an HTTPS service of this kind";
  if (kind == "name_not_resolved") return "check the host name in HLV_PRODUCTION_URL and the machine's name service";
  // Catches the kinds without advice of their own, such as "answer_too_large" and "cancelled",
  // before the HTTP status is considered.
  if (!kind.empty()) return "check the network and HLV_PRODUCTION_URL";
  if (r.http_status && *r.http_status == 404) return "check the spelling; the service does not know it";
  if (r.http_status && *r.http_status >= 500) return "the service failed; try again later";
  // Other statuses, such as 403, and answers refused after a 200 get the advice for the module's
  // code, which may be empty.
  return code_hint(*r.code);
}

// With module code 0 and store codes 0, 10, 15 and 3, the result is 15: 0 and 10 are not failures,
// and the first failure in list order decides.
int exit_status(int module_code, const std::vector<store_result>& stores) {
  if (module_code != codes::success) return module_code;
  for (const store_result& r : stores)
    if (store_failed(r)) {
      // Comes before the store's own code, which may be 0 when the fetch worked and just the write
      // was refused.
      if (r.write_refused) return codes::settings_not_writable;
      return r.code ? *r.code : codes::bad_argument;
    }
  return codes::success;
}

// Hints can be passed on unchecked because report::hint drops empty and repeated ones. If none
// remains, report::finish supplies the code's own.
void add_hints(report& out, const std::vector<store_result>& stores) {
  for (const store_result& r : stores) out.hint(hint_for(r));
}

// The same keys are present for each store, with null for what is unknown, except "outcome", which
// may be an empty string. "store_code" can be nonzero while "failed" is false, as for code 10 or a
// forgotten store.
value result_json(const store_result& r) {
  value item = value::object();
  item["url"] = value::string(r.store);
  item["outcome"] = value::string(r.outcome);
  item["store_code"] = r.code ? value::number(*r.code) : value::null();
  item["failed"] = value::boolean(store_failed(r));
  item["endpoint"] = r.endpoint.empty() ? value::null() : value::string(r.endpoint);
  item["http_status"] = r.http_status ? value::number(*r.http_status) : value::null();
  item["transport_error"] = r.transport_error.empty() ? value::null() : value::string(r.transport_error);
  const std::string cause = cause_of(r);
  item["cause"] = cause.empty() ? value::null() : value::string(cause);
  item["reason"] = r.reason.empty() ? value::null() : value::string(r.reason);
  return item;
}

}  // namespace zrnctl
