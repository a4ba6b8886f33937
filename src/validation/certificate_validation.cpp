// The signing certificate's check, as an ordered list of steps: the first failure decides.
// The key text is read once into the leaf and the certificates after it; the subject and
// chain checks and the signature verification all use that one leaf.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "src/base/tracing.h"
#include "src/outside/certificate_functions.h"
#include "src/validation/signature_validation_exception.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"

namespace ZRNConfigManager {
namespace {

namespace cert = hlv::certificates;

// What a key text may be: at most this long, and at most this many certificates (the signer
// and the intermediates of its chain; real chains have two or three).
constexpr std::size_t key_text_limit = 64 * 1024;
constexpr std::size_t key_text_certificate_limit = 8;
const std::string certificate_label = "CERTIFICATE";

// Why a key text is not a certificate text, as the level-1 trace of "Get certificate
// failed" reports it.
enum class refusal : std::int32_t {
  too_long = 1,
  stray_text = 2,
  not_a_certificate_block = 3,
  too_many_certificates = 4,
  not_one_certificate = 5,
};

[[noreturn]] void refuse(refusal why) {
  ZRN_TRACE(1, validation, 11,
            "signing certificate could not be read from the key text (reason {0:d}: 1 too long, 2 text outside "
            "the blocks, 3 a block not labelled CERTIFICATE, 4 more than 8 certificates, 5 a block not one "
            "whole certificate)",
            static_cast<std::int32_t>(why));
  throw signature_validation_exception(validation_codes::not_a_certificate, "Get certificate failed");
}

struct key_certificates {
  cert::certificate_handle leaf;
  std::vector<cert::certificate_handle> intermediates;  // untrusted; the chain may use them
};

key_certificates parse_key_text(const std::string& text) {
  if (text.size() > key_text_limit) refuse(refusal::too_long);
  cert::pem_blocks decoded;
  std::uint32_t last_error = 0;
  // One block beyond the limit is read, so that too many certificates are told apart from
  // stray text.
  if (!cert::pem_to_der(text.data(), text.size(), key_text_certificate_limit + 1, &decoded, &last_error)) {
    ZRN_TRACE(1, validation, 10, "signing certificate is not PEM (error {0:d})", last_error);
    throw signature_validation_exception(validation_codes::not_a_certificate, "Convert from PEM to DER failed");
  }
  if (decoded.blocks.size() > key_text_certificate_limit) refuse(refusal::too_many_certificates);
  if (decoded.stray_text) refuse(refusal::stray_text);
  key_certificates parsed;
  for (const cert::pem_block& block : decoded.blocks) {
    if (block.label != certificate_label) refuse(refusal::not_a_certificate_block);
    cert::certificate_handle certificate = cert::create_certificate_context(block.der.data(), block.der.size());
    if (!certificate) refuse(refusal::not_one_certificate);
    if (!parsed.leaf) {
      parsed.leaf = std::move(certificate);
    } else {
      parsed.intermediates.push_back(std::move(certificate));
    }
  }
  return parsed;
}

void check_subject(const cert::certificate_context& certificate, const char* expected_subject) {
  char name[cert::name_buffer_size] = {};
  cert::get_subject_display_name(certificate, name, sizeof name);
  if (std::strcmp(name, expected_subject) != 0) {
    ZRN_TRACE(1, validation, 12, "signing certificate's subject {0:s} is not the expected signer", name);
    throw signature_validation_exception(validation_codes::wrong_subject, "Verify certificate subject name failed");
  }
}

cert::chain_trust_status check_chain(const key_certificates& certificates) {
  cert::chain_trust_status status;
  if (!cert::get_certificate_chain(*certificates.leaf, certificates.intermediates, &status)) {
    ZRN_TRACE(1, validation, 13, "chain of the signing certificate could not be built");
    throw signature_validation_exception(validation_codes::no_chain, "Get certificate chain failed");
  }
  if (status.error_status != 0) {
    ZRN_TRACE(1, validation, 14,
              "chain of the signing certificate is not trusted (error status {0:d}, info status {1:d})",
              status.error_status, status.info_status);
    throw signature_validation_exception(validation_codes::untrusted_chain, "Verify certificate chain failed");
  }
  return status;
}

}  // namespace

int signature_validator::validate_certificate(const std::string& certificate_text, checked_certificate* checked) const {
  try {
    const key_certificates certificates = parse_key_text(certificate_text);
    check_subject(*certificates.leaf, expected_subject);
    const cert::chain_trust_status status = check_chain(certificates);
    if (checked != nullptr) {
      checked->public_key_info = cert::get_public_key_info(*certificates.leaf);
      checked->valid_from = status.valid_from;
      checked->valid_until = status.valid_until;
    }
    ZRN_TRACE(3, validation, 15, "signing certificate verified");
    return validation_codes::verified;
  } catch (const signature_validation_exception& failure) {
    ZRN_TRACE(1, validation, 16, "signing certificate refused with code {0:d}: {1:s}", failure.code, failure.what());
    return failure.code;
  } catch (const std::exception& failure) {
    ZRN_TRACE(1, validation, 17, "signing certificate check failed: {0:s}", failure.what());
    return validation_codes::unexpected_failure;
  }
}

}  // namespace ZRNConfigManager
