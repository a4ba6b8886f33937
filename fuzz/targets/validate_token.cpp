// Token and body of an answer, as received, verified against a genuine signing certificate.
// Whatever they hold, validate_token returns one of its codes; it accepts a token only when
// it is a signature by the certificate's key.
//
// Input: one mode byte, the token, a newline, the body. Mode bit 0 takes token and body as
// raw UTF-16 units instead of one unit per byte. Mode bit 1 replaces the token by a genuine
// one, signed here over the body with the text before the token's first "." as its header
// segment: it must then verify, unless that header falls outside the standard Base64
// alphabet, whose decoding (for a trace) fails the check with 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/support/fuzz_text.h"
#include "tests/validation/test_pki.h"
#include "src/util/text_conversions.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"

namespace codes = ZRNConfigManager::validation_codes;

namespace {

using ZRNConfigManager::wide_string;

bool standard_alphabet(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  });
}

// The body the module signs: up to its first NUL, in UTF-8; false when it is not UTF-16.
bool signed_body(const wide_string& body, std::string& utf8) {
  try {
    utf8 = ZRNConfigManager::to_utf8(body.substr(0, body.find(u'\0')));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)validation_test::test_pki::instance();  // trusted before the first verification
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t* rest = data + 1;
  const std::uint8_t* newline = static_cast<const std::uint8_t*>(std::memchr(rest, '\n', size - 1));
  const std::size_t token_size = newline ? static_cast<std::size_t>(newline - rest) : size - 1;
  wide_string token = zrn_fuzz::wide_text(mode, rest, token_size);
  const wide_string body = newline ? zrn_fuzz::wide_text(mode, newline + 1, size - 1 - token_size - 1) : wide_string();

  const validation_test::signing_identity& signer = validation_test::test_pki::instance().baseline();
  const wide_string key = ZRNConfigManager::to_wide(signer.certificate_pem);
  const bool genuine = mode & 2;
  int expected_when_genuine = codes::verified;
  if (genuine) {
    std::string header, utf8_body;
    try {
      header = ZRNConfigManager::to_utf8(token.substr(0, token.find(u'.')));
    } catch (const std::exception&) {
      return 0;  // a header that is not UTF-16 cannot be signed
    }
    if (!signed_body(body, utf8_body)) return 0;
    token = ZRNConfigManager::to_wide(validation_test::make_token(signer, utf8_body, header));
    expected_when_genuine = standard_alphabet(header) ? codes::verified : codes::unexpected_failure;
  }

  const int result = ZRNConfigManager::signature_validator().validate_token(body, token, key);
  if (genuine && result != expected_when_genuine) __builtin_trap();
  if (!genuine && result == codes::verified) __builtin_trap();  // a forged token accepted
  if (result != codes::verified && result != codes::unexpected_failure && result != codes::token_not_verified)
    __builtin_trap();  // the certificate itself is good
  return 0;
}
