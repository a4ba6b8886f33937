// Verification of the signed token that accompanies every answer of the configuration
// service, and of the certificate whose key verifies it.
//
// Made on the stack for one check; no state beyond the expected subject, so any number of
// validators may run on any threads at once. Nothing is thrown to the caller: every failure
// is a code, and its reason goes to the level-1 trace.
#pragma once

#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

class signature_validator {
 public:
  signature_validator();

  // Checks the certificate `public_key` (PEM text; only up to its first NUL counts), then the
  // token "<header>.<base64url signature>" as an SHA-256 signature by that certificate's key
  // over "<header>." followed by the Base64 of `body` (UTF-8, up to its first NUL, without
  // "=" padding). Codes of validation_codes.h: verified; what validate_certificate gave;
  // token_not_verified for every other known failure; unexpected_failure for texts that are
  // not valid UTF-16 or a header segment outside the standard Base64 alphabet.
  int validate_token(const wide_string& body, const wide_string& token, const wide_string& public_key) const;

  // verified when the PEM text is one X.509 certificate (DER at most 4096 bytes) whose
  // subject's simple display name is exactly expected_subject and which chains to a trusted
  // root now; else not_a_certificate, wrong_subject, no_chain, untrusted_chain (the chain has
  // a trust error) or unexpected_failure (validation_codes.h).
  int validate_certificate(const std::string& certificate_text) const;

  // The legal name of the company whose certificate signs the service's answers.
  const char* expected_subject;
};

}  // namespace ZRNConfigManager
