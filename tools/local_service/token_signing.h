// Signs answer bodies the way the module verifies them. The signer is the tests' independent
// peer, so it keeps Base64 of its own instead of the module's (src/util/base64.h): a fault
// in the module's codec then fails verification instead of being signed into every answer.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace hlv::local_service::detail {

// header + "." + base64url(RSA-SHA256 over header + "." + Base64(body) without "=").
// The header segment only uses characters of the standard alphabet too, since the
// verifier decodes it with that alphabet.
std::string sign_body(const std::string& body, EVP_PKEY* key);

// The same token with its signature bytes altered, so that it parses but never verifies.
std::string corrupt_token(const std::string& token);

}  // namespace hlv::local_service::detail
