// Signs answer bodies the way the module verifies them.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace hlv::local_service::detail {

std::string base64_encode(const std::string& bytes);  // standard alphabet, "=" padded
std::string base64url_encode(const std::string& bytes);  // "-" and "_", no padding
// Decodes base64url (padding tolerated); returns false on any other character.
bool base64url_decode(const std::string& text, std::string& bytes);

// header + "." + base64url(RSA-SHA256 over header + "." + Base64(body) without "=").
// The header segment only uses characters of the standard alphabet too, since the
// verifier decodes it with that alphabet.
std::string sign_body(const std::string& body, EVP_PKEY* key);

// The same token with its signature bytes altered, so that it parses but never verifies.
std::string corrupt_token(const std::string& token);

}  // namespace hlv::local_service::detail
