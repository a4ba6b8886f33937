// The token check: rebuild the signed bytes from the token and the body, then verify them
// through the crypto SDK with the key of the certificate that has just passed its check,
// handed over as that certificate's own key (never the key text again, which another
// reader could take another certificate from).
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "src/base/tracing.h"
#include "src/outside/certificate_functions.h"
#include "src/outside/sslsdk.h"
#include "src/util/base64.h"
#include "src/util/text_conversions.h"
#include "src/validation/certificate_memo.h"
#include "src/validation/signature_validation_exception.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"

namespace ZRNConfigManager {
namespace {

struct context_release {
  void operator()(HSDK_EVP_MD_CTX* context) const { HSDK_EVP_MD_CTX_free(context); }
};
struct key_release {
  void operator()(HSDK_EVP_PKEY* key) const { HSDK_EVP_PKEY_free(key); }
};

// The SDK status traced when a check ends before the SDK was asked to start.
constexpr int sdk_status_not_asked = -1;

// The UTF-8 of the text as a C string would read it: up to its first NUL.
std::string utf8_up_to_nul(const wide_string& text) {
  const std::size_t nul = text.find(u'\0');
  if (nul == wide_string::npos) return to_utf8(text);
  return to_utf8(text.substr(0, nul));
}

struct signed_token {
  std::string signing_input;  // "<header>." + Base64(body) without "="
  std::string signature;      // the decoded signature bytes
};

signed_token split_token(const std::string& body, const std::string& token) {
  std::string body64 = base64_encode(body);
  ZRN_TRACE(3, validation, 31, "body in Base64 {0:s}, token {1:s}", body64, token);

  const std::size_t dot = token.find('.');
  if (dot == std::string::npos) {
    ZRN_TRACE(1, validation, 32, "token has no '.' between its header and its signature");
    throw signature_validation_exception(validation_codes::token_not_verified, "Invalid signature: missing '.'");
  }
  ZRN_TRACE(3, validation, 33, "token header ends at offset {0:d}", dot);

  const std::string header = token.substr(0, dot);
  // Decoded only for the trace, but always: a header outside the standard alphabet must
  // fail the check whether or not anyone is tracing.
  const std::string decoded_header = base64_decode(header);
  ZRN_TRACE(3, validation, 34, "token header {0:s} decodes to {1:s}", header, decoded_header);

  const std::string rest = token.substr(dot + 1);
  signed_token result;
  result.signature = base64url_decode(rest);
  ZRN_TRACE(3, validation, 35, "token signature {0:s} decodes to {1:s}", rest, result.signature);

  body64.erase(body64.find_last_not_of('=') + 1);
  result.signing_input = header + "." + body64;
  ZRN_TRACE(3, validation, 36, "signed text rebuilt from the body: {0:s}", result.signing_input + "." + rest);
  return result;
}

// `sdk_status` receives the status of the SDK's initialisation as soon as it is known.
void verify_signature(const signed_token& token, const std::string& public_key_info, int& sdk_status) {
  const int status = initialiseSSLSDKWithParameter(0, 0);
  sdk_status = status;
  if (status != 0 && status != HSDK_STATUS_ALREADY_INITIALISED)
    throw signature_validation_exception(validation_codes::token_not_verified, "Could not initialize SSL SDK");
  ZRN_TRACE(3, validation, 37, "crypto library ready (status {0:d})", status);

  const HSDK_EVP_MD* digest = HSDK_EVP_sha256();
  const std::unique_ptr<HSDK_EVP_MD_CTX, context_release> context(HSDK_EVP_MD_CTX_new());
  if (HSDK_EVP_VerifyInit(context.get(), digest) != 1)
    throw signature_validation_exception(validation_codes::token_not_verified, "Error setting message digest context");
  if (HSDK_EVP_VerifyUpdate(context.get(), token.signing_input.data(), token.signing_input.size()) != 1)
    throw signature_validation_exception(validation_codes::token_not_verified, "Verify Update failed");

  if (token.signature.empty())
    throw signature_validation_exception(validation_codes::token_not_verified, "Decoded signature empty");
  if (public_key_info.empty())
    throw signature_validation_exception(validation_codes::token_not_verified, "Public key empty");
  ZRN_TRACE(3, validation, 38, "verifying a signature of {0:d} bytes with a public key of {1:d} bytes",
            token.signature.size(), public_key_info.size());

  HSDK_EVP_PKEY* imported = nullptr;
  const int import_status = HSDK_EVP_PKEY_Import_ex(&imported, HSDK_KEY_FORMAT_DER_PUBLIC_KEY_INFO,
                                                    reinterpret_cast<const unsigned char*>(public_key_info.data()),
                                                    public_key_info.size(), nullptr, nullptr);
  const std::unique_ptr<HSDK_EVP_PKEY, key_release> public_key(imported);
  if (import_status != 0)
    throw signature_validation_exception(validation_codes::token_not_verified,
                                         "public key import returned status: " + std::to_string(import_status));

  if (HSDK_EVP_VerifyFinal(context.get(), reinterpret_cast<const unsigned char*>(token.signature.data()),
                           token.signature.size(), public_key.get()) != 1)
    throw signature_validation_exception(validation_codes::token_not_verified, "Signature verification failed");
}

// The key of the key text's leaf once the text has passed the certificate check, now or
// earlier today (certificate_memo.h); a refusal throws the check's code.
std::string checked_leaf_key(const signature_validator& validator, const std::string& key_text) {
  // The time the chain is checked at: OpenSSL's, the system's.
  const std::int64_t now = std::time(nullptr);
  const void* trust_store = hlv::certificates::trusted_roots();
  certificate_memo& memo = certificate_memo::process();
  if (std::optional<std::string> remembered = memo.find(key_text, trust_store, now)) {
    ZRN_TRACE(3, validation, 43, "signing certificate verified earlier today, and still valid");
    return std::move(*remembered);
  }
  signature_validator::checked_certificate checked;
  const int certificate_code = validator.validate_certificate(key_text, &checked);
  if (certificate_code != validation_codes::verified)
    throw signature_validation_exception(certificate_code, "Verify cert chain failed");
  memo.keep(key_text, trust_store, now, {checked.public_key_info, checked.valid_from, checked.valid_until});
  return std::move(checked.public_key_info);
}

}  // namespace

signature_validator::signature_validator() : expected_subject(ZRN_EXPECTED_SIGNER_SUBJECT) {}

int signature_validator::validate_token(const wide_string& body, const wide_string& token,
                                        const wide_string& public_key) const {
  int result = validation_codes::unexpected_failure;
  int sdk_status = sdk_status_not_asked;
  try {
    const std::string body_text = utf8_up_to_nul(body);
    const std::string key_text = utf8_up_to_nul(public_key);
    const std::string token_text = to_utf8(token);
    ZRN_TRACE(3, validation, 30, "verifying the token of body {0:s} with certificate {1:s}", body_text, key_text);

    // The certificate first: its refusal decides before the token is read.
    const std::string leaf_key = checked_leaf_key(*this, key_text);
    verify_signature(split_token(body_text, token_text), leaf_key, sdk_status);
    result = validation_codes::verified;
    ZRN_TRACE(3, validation, 39, "token signature verified");
  } catch (const signature_validation_exception& failure) {
    ZRN_TRACE(1, validation, 40, "token refused with code {0:d}: {1:s}", failure.code, failure.what());
    result = failure.code;
  } catch (const std::exception& failure) {
    ZRN_TRACE(1, validation, 41, "token check failed: {0:s}", failure.what());
  }
  ZRN_TRACE(3, validation, 42, "token check ends (crypto library status {0:d}, -1: not asked)", sdk_status);
  return result;
}

}  // namespace ZRNConfigManager
