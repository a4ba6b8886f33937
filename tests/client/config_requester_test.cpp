// gtest comes before the REST SDK, whose U() macro would break it.
#include <gtest/gtest.h>

#include "tests/support/closed_port.h"
#include "zrn/requester.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>
#include <optional>
#include <stdexcept>

#include "src/client/cancellable_query.h"
#include "src/client/https_transport.h"
#include "src/util/text_conversions.h"
#include "tests/client/service_fixture.h"
#include "tests/client/trace_records.h"

namespace ZRNConfigManager {
namespace {

using hlv::local_service::scenario;
using hlv::local_service::signature_mode;
using hlv::tracing::capture_session;
using testing::records_of;
using tracing::trace_source;

// This must be a JSON object with at least one field: the service puts iat and exp in front of its
// fields, and the table test rebuilds the sent text by cutting off the opening brace.
const std::string document = R"({"tessary":{"useForAppConfig":true}})";

using ZRNConfigManager::testing::closed_port;

scenario with_status(int status) {
  scenario s;
  s.status = status;
  return s;
}

// A body given here is sent in place of the store's document, which is how a 200 can carry "null"
// or HTML.
scenario with_body(const std::string& body, signature_mode mode = signature_mode::valid) {
  scenario s;
  s.body = body;
  s.signature = mode;
  return s;
}

// GoogleTest builds a new fixture object for each test, so each test has its own requester with
// the default limits. Tests that need other limits make their own.
class ConfigRequester : public testing::service_test {
 protected:
  config_requester requester;
};

// A row that expects the_given_body must have a scenario with a body, because the check
// dereferences both optionals.
enum class text_expected { empty, the_store_document, the_given_body };
// Only a row aimed at the service can be counted there; the other two fail while connecting or in
// the TLS handshake, before any HTTP request is read.
enum class target { service, closed_port, untrusted_tls };

// Each row sets one way of answering and checks the whole payload. A 200 keeps its signature even
// when the body gives no value, and its fetch_status stays 0. The refusals 201, 204, 400 and 404
// give -1, while the transient statuses and the failed connections give 0, so a caller can tell a
// refusal from a passing trouble.
TEST_F(ConfigRequester, EveryOutcomeOfTheTable) {
  struct row {
    const char* name;
    std::optional<scenario> how;
    bool signature;
    bool has_value;
    text_expected text;
    int fetch_status;
    target where = target::service;
  };
  scenario octet_stream;
  octet_stream.content_type = "application/octet-stream";
  scenario reset;
  reset.reset_connection = true;
  // "{}" in gzip: the module asks for no coding and decodes none, whoever sends one.
  scenario gzipped = with_body(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\xae\x05\x00\x43\xbf\xa6\xa3\x02\x00\x00\x00", 22));
  gzipped.headers = {{"Content-Encoding", "gzip"}};
  scenario identity = with_body("{}");
  // The identity coding means the body is not encoded, so it must be read as usual; the capital
  // letter shows that the name is matched in any letter case.
  identity.headers = {{"Content-Encoding", "Identity"}};
  const row rows[] = {
      {"200 JSON", std::nullopt, true, true, text_expected::the_store_document, 0},
      {"200 not JSON", with_body("<html>no</html>"), true, false, text_expected::the_given_body, 0},
      {"200 null", with_body("null"), true, false, text_expected::the_given_body, 0},
      {"200 lower-case header", with_body("{}", signature_mode::lower_case_header), true, true,
       text_expected::the_given_body, 0},
      {"200 without header", with_body("{}", signature_mode::missing), false, true, text_expected::the_given_body, 0},
      {"200 body not extractable", octet_stream, true, false, text_expected::empty, 0},
      {"200 in gzip (no answer)", gzipped, true, false, text_expected::empty, 0},
      {"200 in the identity coding", identity, true, true, text_expected::the_given_body, 0},
      {"201", with_status(201), false, false, text_expected::empty, -1},
      {"204", with_status(204), false, false, text_expected::empty, -1},
      {"400", with_status(400), false, false, text_expected::empty, -1},
      {"404", with_status(404), false, false, text_expected::empty, -1},
      {"302 (transient)", with_status(302), false, false, text_expected::empty, 0},
      {"408 (transient)", with_status(408), false, false, text_expected::empty, 0},
      {"429 (transient)", with_status(429), false, false, text_expected::empty, 0},
      {"413 (request too large: transient)", with_status(413), false, false, text_expected::empty, 0},
      {"414 (URL too long: transient)", with_status(414), false, false, text_expected::empty, 0},
      {"431 (headers too large: transient)", with_status(431), false, false, text_expected::empty, 0},
      {"500", with_status(500), false, false, text_expected::empty, 0},
      {"503", with_status(503), false, false, text_expected::empty, 0},
      {"reset connection", reset, false, false, text_expected::empty, 0},
      {"closed port", std::nullopt, false, false, text_expected::empty, 0, target::closed_port},
      {"untrusted server certificate", std::nullopt, false, false, text_expected::empty, 0, target::untrusted_tls},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A store of its own for each row keeps scenarios and request counts apart, so the counts
    // below need no reset.
    const std::string store = "https://row" + std::to_string(++n) + ".example.org:443";
    service().set_store(store, document);
    if (r.how) service().set_scenario("store", *r.how, store);
    using hlv::local_service::tls_certificate;
    // The certificate is set in every row, not just in the one that changes it, so that no row
    // depends on what the row before it left in the service.
    service().present_tls_certificate(r.where == target::untrusted_tls ? tls_certificate::untrusted_root
                                                                         : tls_certificate::genuine);
    web::uri uri = store_uri(store);
    if (r.where == target::closed_port)
      uri = web::uri_builder(uri).set_port(closed_port()).to_uri();

    payload answer = requester.query_async(uri);

    EXPECT_EQ(answer.has_signature(), r.signature);
    if (r.signature) {
      // A compact token starts with the base64url form of its JSON header, and an object opening
      // with {" encodes to "eyJ". The rfind from position 0 is a test for a prefix.
      EXPECT_EQ(to_utf8(answer.signature).rfind("eyJ", 0), 0u);
    }
    EXPECT_EQ(answer.has_value(), r.has_value);
    EXPECT_EQ(answer.fetch_status, r.fetch_status);
    switch (r.text) {
      case text_expected::empty:
        EXPECT_TRUE(answer.value_text.empty());
        break;
      case text_expected::the_given_body:
        EXPECT_EQ(to_utf8(answer.value_text), *r.how->body);
        break;
      case text_expected::the_store_document:
        EXPECT_TRUE(answer.value.at("tessary").at("useForAppConfig").as_bool());
        // The service adds both times when it answers, so the expected text cannot be a constant.
        // It is put together from the parsed values: {"iat":N,"exp":M, followed by the document
        // without its first brace, "tessary":{...}}.
        EXPECT_TRUE(answer.value.has_field("iat") && answer.value.has_field("exp"));
        // The body exactly as sent, not a re-serialisation of the parsed document.
        EXPECT_EQ(to_utf8(answer.value_text), "{\"iat\":" + std::to_string(answer.value.at("iat").as_integer()) +
                                                  ",\"exp\":" + std::to_string(answer.value.at("exp").as_integer()) +
                                                  "," + document.substr(1));
        break;
    }
    std::size_t expected_requests = r.where == target::service ? 1 : 0;
    if (r.how && r.how->reset_connection) {
      // A kept-alive connection that dies before any answer may only have gone stale, so the
      // transport sends the request once more on a new connection, never more.
      EXPECT_GE(service().count_requests("store", store), 1u);
      EXPECT_LE(service().count_requests("store", store), 2u);
    } else {
      EXPECT_EQ(service().count_requests("store", store), expected_requests);
    }
  }
}

// All rows are 200 answers, so fetch_status stays 0 even when the text cannot be read; only the
// value is lost. In the readable rows value_text is exactly "{}", which also shows that a byte
// order mark is not kept as part of the text.
TEST_F(ConfigRequester, UTF16BodiesAreReadByTheirCharset) {
  // The lengths are given because both texts hold zero bytes; built from the bare literals, le
  // would end after its brace and be would be empty. In little-endian order "{}" is 7B 00 7D 00,
  // in big-endian order 00 7B 00 7D. The last row below reads as the units D800 and 007D, a high
  // surrogate with no low one after it.
  const std::string le("{\0}\0", 4), be("\0{\0}", 4);
  struct row {
    const char* charset;
    std::string body;
    bool has_value;
  } rows[] = {
      {"utf-16le", le, true},
      {"UTF-16BE", be, true},
      {"utf-16", "\xFE\xFF" + be, true},   // the mark decides
      {"utf-16", "\xFF\xFE" + le, true},
      {"utf-16", le, true},                  // little-endian without a mark
      {"utf-16le", le + "x", false},         // an odd byte count is no text
      {"utf-16le", std::string("\x00\xD8\x7D\x00", 4), false},  // an unpaired surrogate
  };
  int n = 0;
  for (const row& r : rows) {
    // The trace shows n before it is raised, so the row marked #0 uses the store utf16-1.
    SCOPED_TRACE(std::string(r.charset) + " #" + std::to_string(n));
    const std::string store = "https://utf16-" + std::to_string(++n) + ".example.org:443";
    service().set_store(store, document);
    scenario s = with_body(r.body);
    s.content_type = std::string("application/json; charset=") + r.charset;
    service().set_scenario("store", s, store);

    payload answer = requester.query_async(store_uri(store));

    EXPECT_EQ(answer.has_value(), r.has_value);
    EXPECT_EQ(answer.fetch_status, 0);
    if (r.has_value) {
      EXPECT_EQ(to_utf8(answer.value_text), "{}");
    }
  }
}

// The service sends the same Retry-After with every status, so an empty result means that the
// requester dropped the header, not that it never came.
TEST_F(ConfigRequester, RetryAfterIsKeptFromA429OrA503Only) {
  struct row {
    int status;
    std::string kept;
  } rows[] = {{429, "120"}, {503, "120"}, {500, ""}, {200, ""}, {404, ""}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.status);
    // The status names the store, so a second row with the same status would need another name to
    // keep its scenario apart.
    const std::string store = "https://retry" + std::to_string(r.status) + ".example.org:443";
    service().set_store(store, "{\"tessary\":{}}");
    scenario s = with_status(r.status);
    s.headers = {{"Retry-After", "120"}};
    service().set_scenario("store", s, store);
    EXPECT_EQ(requester.query_async(store_uri(store)).retry_after, r.kept);
  }
  // The header name in any letter case, its value as sent.
  const std::string store = "https://retry-date.example.org:443";
  service().set_store(store, "{}");
  scenario s = with_status(503);
  s.headers = {{"retry-after", "Sun, 06 Nov 1994 08:49:37 GMT"}};
  service().set_scenario("store", s, store);
  // The value is kept as text and not turned into a delay here, so both forms HTTP allows, a
  // number of seconds and a date, pass through unchanged.
  EXPECT_EQ(requester.query_async(store_uri(store)).retry_after, "Sun, 06 Nov 1994 08:49:37 GMT");
}

// A URI of "/" alone names no host and is treated like an empty one. Both give -1, the same
// fetch_status as a refusal, and not the 0 of a failed connection.
TEST_F(ConfigRequester, EmptyUrisMakeNoRequest) {
  capture_session capture(tracing::provider_control_guid());
  // The records checked here are at level 4, so a capture at a lower level would hold none of
  // them.
  capture.enable(4, 1);
  for (const web::uri& uri : {web::uri(), web::uri("/")}) {
    payload answer = requester.query_async(uri);
    EXPECT_FALSE(answer.has_value());
    EXPECT_FALSE(answer.has_signature());
    EXPECT_EQ(answer.fetch_status, -1);
  }
  EXPECT_TRUE(service().requests().empty());
  auto traces = records_of(capture, trace_source::config_requester);
  ASSERT_EQ(traces.size(), 4u);
  for (std::size_t i = 0; i < traces.size(); ++i) {
    EXPECT_EQ(traces[i].level, 4);
    // Each URI leaves the pair 10, 11: records 0 and 1 belong to the empty URI, records 2 and 3 to
    // "/".
    EXPECT_EQ(traces[i].message_number, i % 2 == 0 ? 10 : 11);
  }
}

TEST_F(ConfigRequester, RequestsExactlyThePathTheBuilderComposed) {
  const std::string store = "https://path.example.org:443";
  service().set_store(store, document);
  // The store's own text holds slashes, which would split it into several path segments. The
  // base64url alphabet has none, so the encoded store stays one segment and the service can turn
  // it back into the key checked below.
  const std::string segment = base64url_encode(store);
  web::uri uri = store_uri(store);
  // The composed path is asserted before the request, so a later mismatch in the log points at the
  // requester and not at the builder.
  ASSERT_EQ(uri.path(), "/ads/root/url/" + segment + "/product/tessary/os/windows/");
  EXPECT_TRUE(requester.query_async(uri).has_value());
  auto log = service().requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/ads/root/url/" + segment + "/product/tessary/os/windows/");
  EXPECT_EQ(log[0].route, "store");
  EXPECT_EQ(log[0].key, store);
}

// A refusal leaves two records, the status as a number in message 17 and then a text that names
// it. A failed connection leaves one, message 19 with the error text.
TEST_F(ConfigRequester, RefusalsAndFailuresAreTracedAtLevelOne) {
  const std::string store = "https://traced.example.org:443";
  service().set_store(store, document);
  service().set_scenario("store", with_status(404), store);
  capture_session capture(tracing::provider_control_guid());
  capture.enable(1, 1);

  requester.query_async(store_uri(store));
  auto traces = records_of(capture, trace_source::config_requester);
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].message_number, 17);
  EXPECT_EQ(std::get<std::int32_t>(traces[0].args.at(0)), 404);
  EXPECT_NE(to_utf8(std::get<std::u16string>(traces[1].args.at(0))).find("404"), std::string::npos);

  // Without this the two records of the 404 would be counted with those of the next query.
  capture.clear();
  requester.query_async(web::uri_builder(store_uri(store)).set_port(closed_port()).to_uri());
  traces = records_of(capture, trace_source::config_requester);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].level, 1);
  EXPECT_EQ(traces[0].message_number, 19);
  EXPECT_FALSE(std::get<std::string>(traces[0].args.at(0)).empty());
}

// Neither is the service's word about the store, and the trace says what it was instead.
TEST_F(ConfigRequester, ARequestTooLargeAndABodyInACodingAreNoAnswerWithTheirReason) {
  const std::string store = "https://too-large.example.org:443";
  service().set_store(store, document);
  capture_session capture(tracing::provider_control_guid());
  capture.enable(1, 1);
  for (int status : {413, 414, 431}) {
    SCOPED_TRACE(status);
    capture.clear();
    service().set_scenario("store", with_status(status), store);
    // The status is 0 and not the -1 of a 404: the service turned down the size of the request,
    // which says nothing about whether the store exists.
    EXPECT_EQ(requester.query_async(store_uri(store)).fetch_status, 0);
    auto traces = records_of(capture, trace_source::config_requester);
    // Message 42, with the reason, comes third, after two other records at level 1; a plain 404
    // stops at two.
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(traces[2].message_number, 42);
    EXPECT_EQ(std::get<std::int32_t>(traces[2].args.at(0)), status);
  }

  capture.clear();
  scenario labelled = with_body("{}");  // plain text under a coding's label is not taken either
  // The label is compared without its outer spaces and in any letter case, but the trace keeps the
  // letters as sent, hence "GZIP" below.
  labelled.headers = {{"content-encoding", " GZIP "}};
  service().set_scenario("store", labelled, store);
  payload answer = requester.query_async(store_uri(store));
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(answer.fetch_status, 0);
  auto traces = records_of(capture, trace_source::config_requester);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].message_number, 41);
  EXPECT_EQ(std::get<std::string>(traces[0].args.at(0)), "GZIP");
}

TEST_F(ConfigRequester, AnAnswerTracesItsHeadersAndTheCapturedSignature) {
  const std::string store = "https://headers.example.org:443";
  service().set_store(store, document);
  capture_session capture(tracing::provider_control_guid());
  capture.enable(4, 1);
  payload answer = requester.query_async(store_uri(store));
  // The optionals stay empty if a message is not traced, so an absent header count reads as 0 and
  // fails the check for at least 3.
  std::optional<int> header_count;
  std::optional<std::u16string> traced_signature;
  for (const auto& t : records_of(capture, trace_source::config_requester)) {
    // A good answer must leave nothing below level 3, which is where the failures are traced.
    EXPECT_GE(t.level, 3);
    if (t.message_number == 13) header_count = std::get<std::int32_t>(t.args.at(0));
    if (t.message_number == 15) traced_signature = std::get<std::u16string>(t.args.at(0));
  }
  EXPECT_GE(header_count.value_or(0), 3);  // content type, length and signature at least
  EXPECT_EQ(traced_signature.value_or(u""), answer.signature);
}

// A TCP listener on 127.0.0.1 that never accepts: a connection made to it waits in its
// queue, so once a request has returned, whether it connected shows at once.
class plain_listener {
 public:
  // The port is left at 0, so the system picks a free one at bind and getsockname reads it back,
  // in network byte order. The calls must run in this order, and the chained condition stops at
  // the first that fails.
  plain_listener() {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(socket_, 4) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no listener");
    port_ = ntohs(address.sin_port);
  }
  ~plain_listener() { close(socket_); }
  int port() const { return port_; }
  // A listening socket becomes readable when a connection is waiting to be accepted. The timeout
  // of 0 makes this a look at the present state, so it has to be called after the request has
  // returned.
  bool connected_to() const {
    pollfd waiting{socket_, POLLIN, 0};
    return poll(&waiting, 1, 0) > 0;
  }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// Every request goes over TLS: a URL of another scheme is refused before anything is sent,
// so a plain-text listener at its address never hears from the module.
TEST_F(ConfigRequester, OnlyHttpsIsRequested) {
  request_limits quick;  // a request that did go out would wait for the listener in vain
  quick.total_timeout_ms = 2000;
  // The scheme in capitals shows that letter case does not change the refusal.
  for (const char* scheme : {"http", "ftp", "HTTP"}) {
    SCOPED_TRACE(scheme);
    plain_listener listener;
    capture_session capture(tracing::provider_control_guid());
    capture.enable(1, 1);
    payload answer = config_requester(quick).query_async(
        web::uri(std::string(scheme) + "://127.0.0.1:" + std::to_string(listener.port()) + "/ads/root/url/"));
    EXPECT_FALSE(answer.has_value());
    // A refused scheme gives -1, unlike a connection that was tried and failed, which gives 0.
    EXPECT_EQ(answer.fetch_status, -1);
    EXPECT_FALSE(listener.connected_to());
    auto traces = records_of(capture, trace_source::config_requester);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].level, 1);
    EXPECT_EQ(traces[0].message_number, 30);
  }
}

// Where an answer ends must be certain: Content-Length fields that disagree make it no
// answer at all, as any answer whose framing cannot be read; one length repeated is one.
TEST_F(ConfigRequester, ContentLengthsThatDisagreeAreNoAnswer) {
  const std::string body = R"({"tessary":{"useForAppConfig":true}})";
  // The body is 36 bytes long, so the rows send lengths such as "5" and "36", the list "36, 5", or
  // "x36". Each entry of fields is handed to the service as a Content-Length of its own.
  const std::string length = std::to_string(body.size());
  const struct {
    const char* what;
    std::vector<std::string> fields;
    bool answered;
  } rows[] = {
      {"a shorter length, then the true one", {"5", length}, false},
      {"the true length, then a shorter one", {length, "5"}, false},
      {"a list of two lengths", {length + ", 5"}, false},
      {"a length that is no number", {length, "x" + length}, false},
      {"the true length twice", {length, length}, true},
      {"a list of the true length twice", {length + ", " + length}, true},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string store = "https://framing" + std::to_string(++n) + ".example.org:443";
    scenario framed = with_body(body);
    framed.content_lengths = row.fields;
    service().set_scenario("store", framed, store);
    capture_session capture(tracing::provider_control_guid());
    capture.enable(1, 1);

    payload answer = requester.query_async(store_uri(store));
    EXPECT_EQ(answer.has_value(), row.answered);
    EXPECT_EQ(answer.has_signature(), row.answered);
    EXPECT_EQ(answer.fetch_status, 0);
    if (row.answered) {
      EXPECT_EQ(to_utf8(answer.value_text), body);
      continue;
    }
    EXPECT_TRUE(answer.value_text.empty());
    // The status the service sent is not reported either: an answer whose end is in doubt counts
    // as none, as after a broken connection, and leaves the same message 19.
    EXPECT_EQ(answer.http_status, 0);
    auto traces = records_of(capture, trace_source::config_requester);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].level, 1);
    EXPECT_EQ(traces[0].message_number, 19);
  }
}

// Interim (1xx) answers before the answer lend it none of their headers.
TEST_F(ConfigRequester, InterimAnswersLendTheAnswerNoHeader) {
  // The value starts with "eyJ" like a real signature, so the prefix check below could not tell
  // them apart; the word "forged" can. Its line end closes only this header, and the rows add the
  // empty line that ends each interim head.
  const std::string forged = "Halvane-Signature: eyJhbGciOiJSUzI1NiJ9.forged\r\n";
  const struct {
    const char* what;
    std::vector<std::string> interim;
    signature_mode final_signature;
  } rows[] = {
      {"100 Continue with a signature, an answer without one",
       {"HTTP/1.1 100 Continue\r\n" + forged + "\r\n"},
       signature_mode::missing},
      {"103 Early Hints with a signature, an answer with its own",
       {"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n" + forged + "\r\n"},
       signature_mode::valid},
      {"two interim answers",
       {"HTTP/1.1 100 Continue\r\n" + forged + "\r\n", "HTTP/1.1 103 Early Hints\r\n" + forged + "\r\n"},
       signature_mode::valid},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string store = "https://interim" + std::to_string(++n) + ".example.org:443";
    service().set_store(store, document);
    scenario interim;
    interim.interim_heads = row.interim;
    interim.signature = row.final_signature;
    service().set_scenario("store", interim, store);

    payload answer = requester.query_async(store_uri(store));
    EXPECT_TRUE(answer.has_value());
    EXPECT_EQ(answer.http_status, 200);
    const std::string signature = to_utf8(answer.signature);
    EXPECT_EQ(signature.find("forged"), std::string::npos) << signature;
    // The row without a final signature is the telling one: the payload must have a value but no
    // signature, although one came with the 100 Continue.
    EXPECT_EQ(answer.has_signature(), row.final_signature == signature_mode::valid) << signature;
    if (answer.has_signature()) {
      EXPECT_EQ(signature.rfind("eyJ", 0), 0u);
    }
  }
}

TEST_F(ConfigRequester, OneRequesterServesSeveralThreadsAtOnce) {
  const std::string store = "https://shared.example.org:443";
  service().set_store(store, document);
  scenario slow;
  // The delay makes the six requests overlap; answered at once, they might run one after another
  // and show nothing about sharing.
  slow.delay = std::chrono::milliseconds(200);
  service().set_scenario("store", slow, store);
  std::vector<std::future<payload>> answers;
  for (int i = 0; i < 6; ++i)
    answers.push_back(std::async(std::launch::async, [&] { return requester.query_async(store_uri(store)); }));
  // get() also rethrows what a thread threw, so an exception in query_async fails the test here.
  for (auto& answer : answers) {
    payload p = answer.get();
    EXPECT_TRUE(p.has_value());
    EXPECT_TRUE(p.has_signature());
  }
  EXPECT_EQ(service().count_requests("store", store), 6u);
}

// Small caps and deadlines, so that hostile answers end in moments.
request_limits tight_limits() {
  // The total time is shorter than the connect timeout, so it bounds the whole request. The body
  // cap of 64 KiB is far above a normal document and far below the endless answers, so only the
  // latter run into it.
  request_limits limits;
  limits.connect_timeout_ms = 2000;
  limits.total_timeout_ms = 1500;
  limits.max_body_bytes = 64 * 1024;
  limits.max_header_bytes = 4 * 1024;
  return limits;
}

// Whatever ends the request, the payload is empty and fetch_status is 0, so a hostile answer is
// never taken for a refusal. Just one record at level 1 names the cause: 27 for the body cap, 28
// for the header cap, 19 for a failure of the transfer such as the deadline.
TEST_F(ConfigRequester, AnswersPastACapOrTheDeadlineAreNoAnswer) {
  using endless = scenario::endless_answer;
  struct row {
    const char* name;
    scenario how;
    request_limits limits;
    std::vector<int> level_one_messages;  // any of these
  };
  // With a trickle of one byte every 50 ms, about 30 bytes arrive within the 1500 ms, fewer than
  // the document alone has. Each byte is progress, so only a limit on the total time can end such
  // an answer.
  auto hostile = [](endless kind, std::chrono::milliseconds trickle = {}) {
    scenario s;
    s.endless = kind;
    s.trickle = trickle;
    return s;
  };
  // The document is longer than 10 bytes, so an ordinary answer is enough to pass this cap; the
  // other limits stay as they are, so that only the one under test can be hit.
  request_limits tiny_body = tight_limits();
  tiny_body.max_body_bytes = 10;
  request_limits tiny_headers = tight_limits();
  tiny_headers.max_header_bytes = 100;
  const row rows[] = {
      {"body announced as 64 GiB", hostile(endless::body), tight_limits(), {27}},
      {"endless chunked body", hostile(endless::chunked_body), tight_limits(), {27}},
      // A line that never ends: the HTTP library refuses it past its own line limit.
      {"endless header line", hostile(endless::header_line), tight_limits(), {28, 19}},
      {"one byte every 50 ms", hostile(endless::none, std::chrono::milliseconds(50)), tight_limits(), {19}},
      {"a normal body over a 10-byte cap", scenario{}, tiny_body, {27}},
      {"a normal header section over a 100-byte cap", scenario{}, tiny_headers, {28}},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string store = "https://capped" + std::to_string(++n) + ".example.org:443";
    service().set_store(store, document);
    service().set_scenario("store", r.how, store);
    capture_session capture(tracing::provider_control_guid());
    capture.enable(1, 1);

    payload answer = config_requester(r.limits).query_async(store_uri(store));
    EXPECT_FALSE(answer.has_signature());
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.value_text.empty());
    EXPECT_EQ(answer.fetch_status, 0);
    auto traces = records_of(capture, trace_source::config_requester);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(std::find(r.level_one_messages.begin(), r.level_one_messages.end(), traces[0].message_number),
              r.level_one_messages.end())
        << traces[0].message_number;
  }
}

TEST_F(ConfigRequester, RequestsShareOneConnectionPerOrigin) {
  const std::string store = "https://kept.example.org:443";
  service().set_store(store, document);
  // The service counts connections over its whole life, so only the difference to this number
  // belongs to the test.
  const std::size_t before = service().count_connections();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(requester.query_async(store_uri(store)).has_value());
  // One new connection at most: an earlier test may have left one open to this service.
  EXPECT_LE(service().count_connections() - before, 1u);
  EXPECT_EQ(service().count_requests("store", store), 5u);
}

// Eight requests in flight at once may need eight connections. The second burst must open none, so
// the transport has to keep as many idle connections as the first burst used.
TEST_F(ConfigRequester, ConnectionsOfSideBySideRequestsAreKeptForTheNextBurst) {
  const std::string store = "https://burst.example.org:443";
  service().set_store(store, document);
  scenario slow;  // long enough for every request of a burst to be in flight at once
  slow.delay = std::chrono::milliseconds(200);
  service().set_scenario("store", slow, store);
  auto burst = [&] {
    std::vector<std::future<payload>> answers;
    for (int i = 0; i < 8; ++i)
      answers.push_back(std::async(std::launch::async, [&] { return requester.query_async(store_uri(store)); }));
    // The burst returns only when all its answers are in, so its connections are free again before
    // the next burst starts.
    for (auto& answer : answers) EXPECT_TRUE(answer.get().has_value());
  };
  burst();
  const std::size_t after_first = service().count_connections();
  burst();
  EXPECT_EQ(service().count_connections(), after_first);
}

// Requests 0, 2, 4 and so on leave a connection that the server then closes, so the request after
// each of them may pick up a dead one. It must still bring a full answer, which needs a new
// connection or a repeated request inside the transport.
TEST_F(ConfigRequester, AServerClosingKeptAliveConnectionsCostsNoAnswer) {
  const std::string store = "https://closing.example.org:443";
  service().set_store(store, document);
  scenario closing;
  closing.close_after_answer = true;
  for (int i = 0; i < 10; ++i) {
    // Every other answer closes its connection behind it.
    service().set_scenario("store", i % 2 == 0 ? closing : scenario{}, store);
    payload answer = requester.query_async(store_uri(store));
    EXPECT_TRUE(answer.has_value());
    EXPECT_TRUE(answer.has_signature());
  }
}

// Waits for the service to have received `count` requests for the store.
void await_requests(hlv::local_service::service& service, const std::string& store, std::size_t count) {
  while (service.count_requests("store", store) < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Cancelling one operation ends its own requests at once and refuses its new ones, while the
// requests of another operation go on over the same transport.
TEST_F(ConfigRequester, ACancellationEndsOnlyItsOwnRequests) {
  // The service holds each answer for 30 s and the requester would wait 120 s, so neither a normal
  // answer nor a timeout can explain a request that ends early; only the cancellation can.
  const std::string store = "https://hanging.example.org:443";
  service().set_store(store, document);
  scenario hanging;
  hanging.delay = std::chrono::seconds(30);
  service().set_scenario("store", hanging, store);
  request_limits patient;
  patient.total_timeout_ms = 120000;
  config_requester waiting(patient);
  // The sources and the requester are declared before the futures because the threads use them by
  // reference. A future from std::async waits for its thread when destroyed, and locals are
  // destroyed in reverse order, so the threads end first.
  cancellation_source cancelled_operation;
  cancellation_source other_operation;
  std::vector<std::future<payload>> answers;
  for (int i = 0; i < 3; ++i)
    answers.push_back(std::async(std::launch::async, [&] {
      return query_with_cancellation(waiting, store_uri(store), cancelled_operation.token());
    }));
  auto other = std::async(std::launch::async,
                          [&] { return query_with_cancellation(waiting, store_uri(store), other_operation.token()); });
  // All four requests must have reached the service before the cancellation. One cancelled before
  // it was sent would never be counted, and the check for exactly 4 below would fail.
  await_requests(service(), store, 4);
  cancelled_operation.cancel();
  for (auto& answer : answers) {
    payload p = answer.get();  // at once, not after the service's 30 s
    EXPECT_FALSE(p.has_value());
    EXPECT_EQ(p.fetch_status, 0);  // nothing is forgotten for it
    EXPECT_EQ(p.failure, request_failure::cancelled);
  }
  // The token stays cancelled, so a new request under it is refused too, with the same
  // fetch_status of 0.
  EXPECT_EQ(query_with_cancellation(waiting, store_uri(store), cancelled_operation.token()).fetch_status, 0);
  EXPECT_EQ(service().count_requests("store", store), 4u);  // refused before it was sent
  // A timeout is the wanted result here: the other operation shares the requester but has its own
  // token, so it must still be in flight.
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);  // still waiting
  // Without this, get() would wait for the service's 30 s to pass and then bring an answer.
  other_operation.cancel();
  EXPECT_EQ(other.get().failure, request_failure::cancelled);
  // The hanging scenario has to go first, or the last query would wait 30 s as well. Its success
  // shows that the cancellations left the requester usable.
  service().clear_scenarios();
  EXPECT_TRUE(waiting.query_async(store_uri(store)).has_value());
}

}  // namespace
}  // namespace ZRNConfigManager
