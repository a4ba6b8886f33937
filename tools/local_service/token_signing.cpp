#include "tools/local_service/token_signing.h"

#include <memory>
#include <stdexcept>

namespace hlv::local_service::detail {
namespace {

constexpr char standard_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string without_padding(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// The signer's own codec, not the module's (see the header).
std::string base64_encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(standard_alphabet[(v >> shift) & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(standard_alphabet[(v >> 18) & 63]);
    out.push_back(standard_alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? standard_alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string base64url_encode(const std::string& bytes) {
  std::string out = without_padding(base64_encode(bytes));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

const std::string& token_header() {
  static const std::string header = [] {
    std::string encoded = base64url_encode(R"({"alg":"RS256","typ":"JWT"})");
    if (encoded.find_first_of("-_") != std::string::npos)
      throw std::logic_error("token header must stay inside the standard Base64 alphabet");
    return encoded;
  }();
  return header;
}

}  // namespace

std::string sign_body(const std::string& body, EVP_PKEY* key) {
  const std::string input = token_header() + "." + without_padding(base64_encode(body));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t length = 0;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()),
                     input.size()) != 1)
    throw std::runtime_error("local service: cannot sign");
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
    throw std::runtime_error("local service: cannot sign");
  signature.resize(length);
  return token_header() + "." + base64url_encode(signature);
}

std::string corrupt_token(const std::string& token) {
  std::string corrupted = token;
  std::size_t first = corrupted.find('.') + 1;
  if (first < corrupted.size()) corrupted[first] = corrupted[first] == 'A' ? 'B' : 'A';
  return corrupted;
}

}  // namespace hlv::local_service::detail
