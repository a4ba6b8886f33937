// The signing certificate's check, as an ordered list of steps: the first failure decides.
#include <cstdint>
#include <cstring>
#include <string>

#include "src/base/tracing.h"
#include "src/outside/certificate_functions.h"
#include "src/validation/signature_validation_exception.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"

namespace ZRNConfigManager {
namespace {

namespace cert = hlv::certificates;

cert::certificate_handle parse_pem_certificate(const std::string& text) {
  unsigned char der[cert::der_buffer_size] = {};
  std::size_t der_length = sizeof der;
  std::uint32_t last_error = 0;
  if (!cert::pem_to_der(text.data(), text.size(), der, &der_length, &last_error)) {
    ZRN_TRACE(1, validation, 10, "signing certificate is not PEM (error {0:d})", last_error);
    throw signature_validation_exception(validation_codes::not_a_certificate, "Convert from PEM to DER failed");
  }
  cert::certificate_handle certificate = cert::create_certificate_context(der, der_length);
  if (!certificate) {
    ZRN_TRACE(1, validation, 11, "signing certificate could not be read from its DER form");
    throw signature_validation_exception(validation_codes::not_a_certificate, "Get certificate failed");
  }
  return certificate;
}

void check_subject(const cert::certificate_context& certificate, const char* expected_subject) {
  char name[cert::name_buffer_size] = {};
  cert::get_subject_display_name(certificate, name, sizeof name);
  if (std::strcmp(name, expected_subject) != 0) {
    ZRN_TRACE(1, validation, 12, "signing certificate's subject {0:s} is not the expected signer", name);
    throw signature_validation_exception(validation_codes::wrong_subject, "Verify certificate subject name failed");
  }
}

void check_chain(const cert::certificate_context& certificate) {
  cert::chain_trust_status status;
  if (!cert::get_certificate_chain(certificate, &status)) {
    ZRN_TRACE(1, validation, 13, "chain of the signing certificate could not be built");
    throw signature_validation_exception(validation_codes::no_chain, "Get certificate chain failed");
  }
  if (status.error_status != 0) {
    ZRN_TRACE(1, validation, 14,
              "chain of the signing certificate is not trusted (error status {0:d}, info status {1:d})",
              status.error_status, status.info_status);
    throw signature_validation_exception(validation_codes::untrusted_chain, "Verify certificate chain failed");
  }
}

}  // namespace

int signature_validator::validate_certificate(const std::string& certificate_text) const {
  try {
    const cert::certificate_handle certificate = parse_pem_certificate(certificate_text);
    check_subject(*certificate, expected_subject);
    check_chain(*certificate);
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
