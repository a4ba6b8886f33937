// Key texts, tokens and bodies together: whatever the published key text holds, a token
// verifies only when it was made by the key of the certificate that passed the check, and
// only a certificate the trusted root vouches for under the expected subject passes.
//
// Input: a signer byte, a recipe length n, n recipe bytes, then the rest.
//   signer & 7 < 5 picks the key that signs the rest (the body) here: 0 the genuine signer,
//   1 the attacker's self-signed certificate under the expected subject, 2 an intermediate
//   under the trusted root, 3 a signer under that intermediate, 4 a signer under a root
//   nobody trusts. Any other value takes the rest as the token, up to a newline, then the
//   body.
//   Each recipe byte appends to the key text: r & 7 < 5 the PEM of that certificate; 5 a
//   newline; 6 stray text; 7 the next byte's count of raw input bytes. Bits 3-4 relabel a
//   certificate (CERTIFICATE, X, TRUSTED CERTIFICATE, X509 CRL); bit 5 drops its end line;
//   bit 6 gives it Windows line ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_text.h"
#include "src/util/text_conversions.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"
#include "tests/validation/key_text_cases.h"
#include "tests/validation/test_pki.h"

namespace {

using validation_test::signing_identity;
using validation_test::test_pki;
using ZRNConfigManager::validation_codes::verified;

struct pieces {
  std::vector<signing_identity> identities;  // in the order of the signer byte
  std::vector<std::string> public_keys;      // their DER SubjectPublicKeyInfo
};

const pieces& made() {
  static const pieces p = [] {
    const test_pki& pki = test_pki::instance();
    validation_test::certificate_options self_signed, untrusted, chained;
    self_signed.self_signed = true;
    untrusted.under_untrusted_root = true;
    const signing_identity intermediate = pki.make_authority();
    chained.issuer = &intermediate;
    pieces made;
    made.identities = {pki.baseline(), pki.make_identity(self_signed), intermediate, pki.make_identity(chained),
                       pki.make_identity(untrusted)};
    for (const signing_identity& identity : made.identities)
      made.public_keys.push_back(validation_test::public_key_info(identity));
    return made;
  }();
  return p;
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string piece(std::uint8_t r) {
  static const char* const labels[] = {"CERTIFICATE", "X", "TRUSTED CERTIFICATE", "X509 CRL"};
  std::string pem = validation_test::relabelled(made().identities[r & 7].certificate_pem, labels[(r >> 3) & 3]);
  if (r & 0x20) pem.erase(pem.find("-----END"));
  if (r & 0x40) pem = replaced_all(pem, "\n", "\r\n");
  return pem;
}

// The body the module signs: up to its first NUL, in UTF-8.
std::string signed_body(const ZRNConfigManager::wide_string& body) {
  return ZRNConfigManager::to_utf8(body.substr(0, body.find(u'\0')));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)made();  // trusted before the first verification
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t signer = data[0] & 7;
  std::size_t at = 2;
  const std::size_t recipe_end = std::min(size, at + data[1]);
  std::string key_text;
  while (at < recipe_end) {
    const std::uint8_t r = data[at++];
    if ((r & 7) < 5) {
      key_text += piece(r);
    } else if ((r & 7) == 5) {
      key_text += "\n";
    } else if ((r & 7) == 6) {
      key_text += "stray words\n";
    } else if (at < size) {
      const std::size_t wanted = data[at++];
      const std::size_t count = std::min(wanted, size - at);
      key_text.append(reinterpret_cast<const char*>(data + at), count);
      at += count;
    }
  }
  at = std::max(at, recipe_end);

  ZRNConfigManager::wide_string token, body;
  const bool made_here = signer < 5;
  if (made_here) {
    body = zrn_fuzz::widen_bytes(data + at, size - at);
    token = ZRNConfigManager::to_wide(validation_test::make_token(made().identities[signer], signed_body(body)));
  } else {
    const std::uint8_t* rest = data + at;
    const auto* newline = static_cast<const std::uint8_t*>(std::memchr(rest, '\n', size - at));
    const std::size_t token_size = newline ? static_cast<std::size_t>(newline - rest) : size - at;
    token = zrn_fuzz::widen_bytes(rest, token_size);
    if (newline) body = zrn_fuzz::widen_bytes(newline + 1, size - at - token_size - 1);
  }

  // The key travels as UTF-16 and counts up to its first NUL, as the stored key does; the
  // check sees its UTF-8 again.
  ZRNConfigManager::wide_string wide_key;
  std::string checked_text;
  try {
    wide_key = ZRNConfigManager::to_wide(key_text);
    checked_text = ZRNConfigManager::to_utf8(wide_key.substr(0, wide_key.find(u'\0')));
  } catch (const std::exception&) {
    return 0;  // raw bytes that are not UTF-8 cannot be a stored key
  }

  const ZRNConfigManager::signature_validator validator;
  ZRNConfigManager::signature_validator::checked_certificate checked;
  const int certificate_code = validator.validate_certificate(checked_text, &checked);
  const std::string& leaf_key = checked.public_key_info;
  const int result = validator.validate_token(body, token, wide_key);

  // The certificate is checked first and its code decides.
  if (certificate_code != verified && result != certificate_code) __builtin_trap();
  // Only the genuine signer, or the signer under the valid intermediate, can pass.
  const pieces& p = made();
  if (certificate_code == verified && leaf_key != p.public_keys[0] && leaf_key != p.public_keys[3]) __builtin_trap();
  // A token verifies exactly when the passing certificate's own key made it.
  const bool by_the_leaf = made_here && certificate_code == verified && p.public_keys[signer] == leaf_key;
  if ((result == verified) != by_the_leaf) __builtin_trap();
  return 0;
}
