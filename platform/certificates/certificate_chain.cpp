// Chain building and trust evaluation against OpenSSL's default trusted roots.
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include "platform/certificates/certificate_context.h"

namespace hlv::certificates {

// Loading the roots reads files, so it happens once per process; X509_STORE is safe for
// concurrent verifications. OpenSSL decodes a certificate's extensions at their first use
// and keeps them in it, which concurrent first uses race on; the certificates loaded here
// (the roots file) are made to do so now, before any verification shares them. One that a
// certificate folder adds later is decoded at its first use.
X509_STORE* trusted_roots() {
  static X509_STORE* const store = [] {
    X509_STORE* made = X509_STORE_new();
    if (made != nullptr && X509_STORE_set_default_paths(made) != 1) {
      X509_STORE_free(made);
      made = nullptr;
    }
    if (made != nullptr) {
      STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(made);
      for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (certificate != nullptr) X509_get_extension_flags(certificate);
      }
    }
    ERR_clear_error();  // missing default files are not an error of any later call
    return made;
  }();
  return store;
}

namespace {

std::uint32_t trust_error_of(int verify_error) {
  switch (verify_error) {
    case X509_V_OK:
      return 0;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return trust_error::not_time_valid;
    case X509_V_ERR_CERT_REVOKED:
      return trust_error::revoked;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_SIGNATURE_ALGORITHM_MISMATCH:
      return trust_error::not_signature_valid;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_CERT_REJECTED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA:
    case X509_V_ERR_CA_CERT_MISSING_KEY_USAGE:
      return trust_error::not_valid_for_usage;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return trust_error::untrusted_root;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return trust_error::partial_chain;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_INVALID_NON_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA:
    case X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN:
    case X509_V_ERR_CA_BCONS_NOT_CRITICAL:
      return trust_error::invalid_basic_constraints;
    case X509_V_ERR_INVALID_EXTENSION:
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
    case X509_V_ERR_MISSING_AUTHORITY_KEY_IDENTIFIER:
    case X509_V_ERR_MISSING_SUBJECT_KEY_IDENTIFIER:
    case X509_V_ERR_AUTHORITY_KEY_IDENTIFIER_CRITICAL:
    case X509_V_ERR_SUBJECT_KEY_IDENTIFIER_CRITICAL:
    case X509_V_ERR_EMPTY_SUBJECT_ALT_NAME:
    case X509_V_ERR_EXTENSIONS_REQUIRE_VERSION_3:
      return trust_error::invalid_extension;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
      return trust_error::invalid_policy_constraints;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
      return trust_error::invalid_name_constraints;
    default:
      return trust_error::other;
  }
}

// The security level that every certificate of the path but the anchor's self-signature
// must meet: 112 bits, so no MD5 or SHA-1 signature, RSA and DSA keys of 2048 bits or more,
// EC keys of 224 bits or more. The anchor's key counts too: it signs what lies below it.
constexpr int path_security_level = 2;

// Strict checking holds the anchor to the form a CA's certificate must have today. RFC 5280
// does not: a trust anchor's extensions are not part of path validation, and public roots
// older than those rules lack key identifiers or key usage, or leave their basic constraints
// uncritical. Those form errors are forgiven on the anchor alone; that it is a CA is not.
bool forgiven_on_the_anchor(int verify_error) {
  return verify_error == X509_V_ERR_MISSING_SUBJECT_KEY_IDENTIFIER ||
         verify_error == X509_V_ERR_CA_CERT_MISSING_KEY_USAGE || verify_error == X509_V_ERR_CA_BCONS_NOT_CRITICAL;
}

bool is_the_trusted_anchor(X509_STORE_CTX* context, int depth) {
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
  const int length = chain == nullptr ? 0 : sk_X509_num(chain);
  return depth == length - 1 && depth >= X509_STORE_CTX_get_num_untrusted(context) &&
         (X509_get_extension_flags(sk_X509_value(chain, depth)) & EXFLAG_SS) != 0;
}

// Windows reports every trust error of a chain, not only the first, so verification goes on
// past each error and the errors are gathered here.
int gather_errors(int ok, X509_STORE_CTX* context) {
  if (ok == 0) {
    const int error = X509_STORE_CTX_get_error(context);
    if (forgiven_on_the_anchor(error) && is_the_trusted_anchor(context, X509_STORE_CTX_get_error_depth(context)))
      return 1;
    auto* status = static_cast<chain_trust_status*>(X509_STORE_CTX_get_app_data(context));
    status->error_status |= trust_error_of(error);
  }
  return 1;
}

std::uint32_t info_of(X509_STORE_CTX* context, std::uint32_t error_status) {
  std::uint32_t info = 0;
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
  const int length = chain == nullptr ? 0 : sk_X509_num(chain);
  if (length > 1) info |= trust_info::has_name_match_issuer;
  if (length > 0 && (X509_get_extension_flags(sk_X509_value(chain, length - 1)) & EXFLAG_SS) != 0)
    info |= trust_info::is_self_signed;
  if (error_status == 0) info |= trust_info::has_preferred_issuer;
  return info;
}

// The UTC seconds of a certificate's time, or nothing when it cannot be read.
std::optional<std::int64_t> utc_seconds(const ASN1_TIME* time) {
  std::tm broken_down{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &broken_down) != 1) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&broken_down));
}

// The span in which every certificate of the path is within its validity.
void note_validity(X509_STORE_CTX* context, chain_trust_status* status) {
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
  const int length = chain == nullptr ? 0 : sk_X509_num(chain);
  if (length == 0) return;
  std::int64_t from = std::numeric_limits<std::int64_t>::min();
  std::int64_t until = std::numeric_limits<std::int64_t>::max();
  for (int i = 0; i < length; ++i) {
    X509* certificate = sk_X509_value(chain, i);
    const std::optional<std::int64_t> not_before = utc_seconds(X509_get0_notBefore(certificate));
    const std::optional<std::int64_t> not_after = utc_seconds(X509_get0_notAfter(certificate));
    if (!not_before || !not_after) return;
    from = std::max(from, *not_before);
    until = std::min(until, *not_after);
  }
  status->valid_from = from;
  status->valid_until = until;
}

// Frees the stack only: its certificates belong to their handles.
struct stack_release {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};

}  // namespace

bool get_certificate_chain(const certificate_context& leaf, const std::vector<certificate_handle>& intermediates,
                           chain_trust_status* status) {
  *status = {};
  X509_STORE* store = trusted_roots();
  if (store == nullptr) return false;
  std::unique_ptr<STACK_OF(X509), stack_release> untrusted(sk_X509_new_null());
  if (!untrusted) return false;
  for (const certificate_handle& intermediate : intermediates) {
    if (sk_X509_push(untrusted.get(), intermediate->native()) <= 0) {
      ERR_clear_error();
      return false;
    }
  }
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          &X509_STORE_CTX_free);
  if (!context || X509_STORE_CTX_init(context.get(), store, leaf.native(), untrusted.get()) != 1) {
    ERR_clear_error();
    return false;
  }
  // Strict: every certificate above the leaf must be a CA by its basic constraints, also one
  // the trust store holds (OpenSSL's lenient mode takes key usage alone for the top one).
  // The path must end at a self-signed root: the TLS library marks the shared store to take
  // any certificate it holds as an anchor, and the verdict must not depend on whether a TLS
  // connection was made before.
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_X509_STRICT);
  X509_VERIFY_PARAM_clear_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
  X509_VERIFY_PARAM_set_auth_level(parameters, path_security_level);
  X509_STORE_CTX_set_app_data(context.get(), status);
  X509_STORE_CTX_set_verify_cb(context.get(), gather_errors);
  const int verified = X509_verify_cert(context.get());
  if (verified <= 0) {
    // A chain that could not be completed or evaluated is still an answer: untrusted. Errors
    // the callback was not asked about count too, and an evaluation that stopped without
    // naming one is counted as an unspecified error.
    status->error_status |= trust_error_of(X509_STORE_CTX_get_error(context.get()));
    if (status->error_status == 0) status->error_status = trust_error::other;
  }
  status->info_status = info_of(context.get(), status->error_status);
  note_validity(context.get(), status);
  ERR_clear_error();
  return true;
}

}  // namespace hlv::certificates
