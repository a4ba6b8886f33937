// Verification of the signed token that accompanies every answer of the configuration
// service, and of the certificate whose key verifies it.
//
// Made on the stack for one check; no state beyond the expected subject, so any number of
// validators may run on any threads at once. Nothing is thrown to the caller: every failure
// is a code, and its reason goes to the level-1 trace.
#pragma once

#include <cstdint>
#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

class signature_validator {
 public:
  signature_validator();

  // Checks the key text `public_key` (only up to its first NUL counts; see
  // validate_certificate, whose passing verdict is remembered for that text:
  // certificate_memo.h), then the token "<header>.<base64url signature>" as an SHA-256
  // signature by the key of that text's checked leaf certificate over "<header>." followed
  // by the Base64 of `body` (UTF-8, up to its first NUL, without "=" padding). Codes of
  // validation_codes.h: verified; what validate_certificate gave; token_not_verified for
  // every other known failure; unexpected_failure for texts that are not valid UTF-16 or a
  // header segment outside the standard Base64 alphabet.
  int validate_token(const wide_string& body, const wide_string& token, const wide_string& public_key) const;

  // What a key text that passed the check gives: the DER SubjectPublicKeyInfo of its leaf's
  // own key, and the span (UTC seconds, both included) in which every certificate of the
  // chain built is within its validity.
  struct checked_certificate {
    std::string public_key_info;
    std::int64_t valid_from = 0;
    std::int64_t valid_until = -1;
  };

  // verified when the key text is a signing certificate (the leaf) followed by the
  // untrusted intermediates of its chain, the leaf's subject's simple display name is
  // exactly expected_subject and the leaf chains to a trusted root now; then *checked, when
  // given, receives what the check found. A key text holds PEM blocks labelled CERTIFICATE and whitespace around them,
  // nothing else, at most 8 blocks and 64 KiB; each block one whole DER certificate of at
  // most 4096 bytes. Else (validation_codes.h) not_a_certificate for any other text
  // ("Convert from PEM to DER failed": no PEM block, a damaged block or one over 4096 bytes;
  // "Get certificate failed": any other departure), wrong_subject, no_chain, untrusted_chain
  // (the chain has a trust error) or unexpected_failure.
  int validate_certificate(const std::string& certificate_text, checked_certificate* checked = nullptr) const;

  // The legal name of the company whose certificate signs the service's answers.
  const char* expected_subject;
};

}  // namespace ZRNConfigManager
