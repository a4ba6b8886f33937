// validate_token with its certificate check, and the four Base64 codecs, each beside the
// same work done directly with OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/support/sample_store.h"
#include "src/util/text_conversions.h"
#include "src/util/base64.h"
#include "src/validation/signature_validator.h"

namespace {

using ZRNConfigManager::wide_string;

// Fetched on the first call and kept for the process, so both validate_token benchmarks check the
// same body, token and certificate. Each of them calls this before its loop, which keeps the fetch
// out of the timing even though the library may run a benchmark function several times.
const zrn_bench::signed_answer& answer() {
  static const zrn_bench::signed_answer fetched = zrn_bench::fetch_signed_answer();
  return fetched;
}

// An answer checked with a key text: the first one with its certificate's chain and subject,
// then the token; every later one of the same text the token alone (validate_token remembers
// the check for the text: certificate_memo.h).
void validate_token_ours(benchmark::State& state, bool first_answer) {
  // The texts are widened once, before the loop: validate_token takes wide strings, while
  // validate_certificate takes the narrow PEM text.
  const wide_string body = ZRNConfigManager::to_wide(answer().body);
  const wide_string token = ZRNConfigManager::to_wide(answer().token);
  const wide_string key = ZRNConfigManager::to_wide(answer().certificate_pem);
  const ZRNConfigManager::signature_validator validator;
  // The later answers' row is information: its reference leaves out the memo's lookup.
  if (first_answer) state.counters["target_ratio"] = 1.3;
  for (auto _ : state) {
    // Both calls return 0 on success. The `&&` skips the certificate check for later answers, so
    // that case times validate_token alone.
    if ((first_answer && validator.validate_certificate(answer().certificate_pem) != 0) ||
        validator.validate_token(body, token, key) != 0) {
      state.SkipWithError("the answer does not verify");
      break;
    }
  }
}

// The same checks straight on OpenSSL: compare the certificate's subject, verify its chain
// against the trusted roots, rebuild the signed bytes and verify the SHA-256 signature with
// the certificate's key. The roots are loaded and the certificate parsed once, outside the
// loop, since the module keeps both too (OpenSSL 3.0 takes about 160 µs to parse one).
std::string openssl_base64(const std::string& bytes) {
  // EVP_EncodeBlock writes four characters for every three bytes begun, then a NUL, which its
  // result does not count. For 100 bytes the buffer is 4 * 34 + 1 = 137 and the resize leaves 136.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                                      static_cast<int>(bytes.size()))));
  return out;
}

// EVP_DecodeBlock knows only the standard alphabet and whole groups of four, so both are restored
// first. A 256-byte signature arrives as 342 characters and gets two '=' to make 344; the outer `%
// 4` adds none when the length already fits.
std::string openssl_base64url_decode(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  const std::size_t unpadded = text.size();
  text.append((4 - text.size() % 4) % 4, '=');
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("bad signature segment");
  // The decoder counts padding as zero bytes: 344 characters yield 258. The length noted before
  // padding gives the true size, 342 * 3 / 4 = 256, and a signature with extra bytes would not
  // verify.
  out.resize(unpadded * 3 / 4);
  return out;
}

bool openssl_check_certificate(X509_STORE* roots, X509* cert) {
  char name[1024] = {};
  // `name` starts zeroed, so a certificate without a common name is compared as an empty string.
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
  if (std::strcmp(name, ZRN_EXPECTED_SIGNER_SUBJECT) != 0) return false;
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  // No intermediates are passed (the null), so the issuer has to be found in `roots`.
  // X509_verify_cert can also return a negative value on error, hence the comparison with 1. The
  // context serves one verification and is made anew each time.
  return X509_STORE_CTX_init(ctx.get(), roots, cert, nullptr) == 1 && X509_verify_cert(ctx.get()) == 1;
}

// The token is a header and a signature joined by a dot, without the body. The signed text is the
// header, a dot and the body's Base64, which keeps the standard alphabet and loses only its
// padding: header "h" and body "ab" ("YWI=") give "h.YWI".
bool openssl_verify_token(X509* cert, const std::string& body, const std::string& token) {
  const std::size_t dot = token.find('.');
  std::string body64 = openssl_base64(body);
  // An empty body works too: find_last_not_of returns npos, and adding 1 wraps to 0.
  body64.erase(body64.find_last_not_of('=') + 1);
  const std::string input = token.substr(0, dot) + "." + body64;
  const std::string signature = openssl_base64url_decode(token.substr(dot + 1));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The key is borrowed from the certificate and must not be freed here. EVP_DigestVerify returns
  // 0 for a wrong signature and may return a negative value for other errors, so only 1 counts as
  // verified.
  return EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(cert)) == 1 &&
         EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
}

void validate_token_reference(benchmark::State& state, bool check_certificate) {
  // This comes first so that fetch_signed_answer has called trust_process_pki before the store
  // below takes OpenSSL's default locations.
  const zrn_bench::signed_answer& a = answer();
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> roots(X509_STORE_new(), X509_STORE_free);
  X509_STORE_set_default_paths(roots.get());
  // The BIO reads the PEM text in place without copying it; the text belongs to the static answer
  // and outlives it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(a.certificate_pem.data(), static_cast<int>(a.certificate_pem.size())), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  if (!cert) return state.SkipWithError("the published certificate does not parse");
  for (auto _ : state) {
    if ((check_certificate && !openssl_check_certificate(roots.get(), cert.get())) ||
        !openssl_verify_token(cert.get(), a.body, a.token)) {
      state.SkipWithError("the answer does not verify");
      break;
    }
  }
}

BENCHMARK_CAPTURE(validate_token_ours, first_answer, true)->Name("validate_token with certificate check, first answer of a key text|ours");
BENCHMARK_CAPTURE(validate_token_reference, with_chain, true)
    ->Name("validate_token with certificate check, first answer of a key text|reference");
BENCHMARK_CAPTURE(validate_token_ours, later_answer, false)->Name("validate_token, every later answer of the key text|ours");
BENCHMARK_CAPTURE(validate_token_reference, token_alone, false)
    ->Name("validate_token, every later answer of the key text|reference (the token alone)");

// The fixed seed gives the same bytes for a given size on each call, so ours and the reference
// work on identical data.
std::string random_bytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Decoders get the Base64 text of `size` bytes; encoders get the bytes.
enum class codec { encode, decode, url_encode, url_decode };

void codec_ours(benchmark::State& state, codec which, std::size_t size) {
  const std::string bytes = random_bytes(size);
  // Decoder input is prepared here with the module's own encoder, outside the timing. `size` stays
  // the number of decoded bytes in both directions.
  const std::string text = which == codec::decode       ? ZRNConfigManager::base64_encode(bytes)
                           : which == codec::url_decode ? ZRNConfigManager::base64url_encode(bytes)
                                                        : bytes;
  for (auto _ : state) {
    switch (which) {
      case codec::encode: benchmark::DoNotOptimize(ZRNConfigManager::base64_encode(text)); break;
      case codec::decode: benchmark::DoNotOptimize(ZRNConfigManager::base64_decode(text)); break;
      case codec::url_encode: benchmark::DoNotOptimize(ZRNConfigManager::base64url_encode(text)); break;
      case codec::url_decode: benchmark::DoNotOptimize(ZRNConfigManager::base64url_decode(text)); break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  if (which == codec::decode || which == codec::url_decode) state.counters["target_ratio"] = 1.5;
}

// OpenSSL's block codecs on the same sizes, into a string as ours produce.
void codec_reference(benchmark::State& state, codec which, std::size_t size) {
  const std::string bytes = random_bytes(size);
  // The URL variants use the same block codec as the plain ones: the reference leaves out the
  // change of alphabet and the trimming of padding.
  const bool decoding = which == codec::decode || which == codec::url_decode;
  const std::string text = decoding ? openssl_base64(bytes) : bytes;
  for (auto _ : state) {
    // The string is allocated inside the loop so that its cost is timed, as it is for functions
    // that return one. For 100 bytes it has 137 characters when encoding and 136 / 4 * 3 = 102
    // when decoding.
    std::string out(decoding ? text.size() / 4 * 3 : 4 * ((size + 2) / 3) + 1, '\0');
    auto* to = reinterpret_cast<unsigned char*>(&out[0]);
    auto* from = reinterpret_cast<const unsigned char*>(text.data());
    benchmark::DoNotOptimize(decoding ? EVP_DecodeBlock(to, from, static_cast<int>(text.size()))
                                      : EVP_EncodeBlock(to, from, static_cast<int>(text.size())));
    // Keeps the compiler from dropping the output buffer as unused.
    benchmark::DoNotOptimize(out);
  }
  // Throughput counts the raw bytes either way: decoding the 100 B case reads 136 characters but
  // is credited with 100, so encoders and decoders compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

const struct {
  codec which;
  const char* name;
} codecs[] = {{codec::encode, "base64_encode"},
              {codec::decode, "base64_decode"},
              {codec::url_encode, "base64url_encode"},
              {codec::url_decode, "base64url_decode"}};
// Each size leaves a remainder of 1 when divided by three, so openssl_base64 ends each text in
// "==" and the reference decoder meets padding at every size.
const struct {
  std::size_t size;
  const char* name;
} sizes[] = {{100, "100 B"}, {10 * 1024, "10 KiB"}, {1024 * 1024, "1 MiB"}};

// The initialiser runs before main and registers 4 codecs * 3 sizes * 2 sides = 24 cases. Each
// pair shares the name before the bar, as in "base64_encode 100 B|ours" and "base64_encode 100
// B|reference".
const bool codecs_registered = [] {
  for (const auto& c : codecs) {
    for (const auto& s : sizes) {
      const std::string name = std::string(c.name) + " " + s.name;
      benchmark::RegisterBenchmark((name + "|ours").c_str(), codec_ours, c.which, s.size);
      benchmark::RegisterBenchmark((name + "|reference").c_str(), codec_reference, c.which, s.size);
    }
  }
  return true;
}();

}  // namespace

// The library's plain main is enough here: fetch_signed_answer trusts the roots itself on the
// first call of answer().
BENCHMARK_MAIN();
