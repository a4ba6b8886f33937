// The certificate functions the signature check relies on, over OpenSSL: PEM to DER, a
// parsed certificate, its subject's simple display name and public key, and a chain to the
// trusted roots. A Windows build would put the system's certificate functions behind the
// same calls.
//
// Threads: every function may be called from any thread at once. A certificate context is
// immutable and shared; it is released when the last handle goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

namespace hlv::certificates {

// The working limits of the signature check: a certificate's DER form, and a display name
// with its terminating NUL.
inline constexpr std::size_t der_buffer_size = 4096;
inline constexpr std::size_t name_buffer_size = 1024;

// `last_error` of pem_to_der, as the Windows decoder reports them: the text is not PEM, or
// a block's DER does not fit the buffer.
inline constexpr std::uint32_t error_invalid_data = 13;
inline constexpr std::uint32_t error_more_data = 234;

struct pem_block {
  std::string label;               // what stands between "-----BEGIN " and "-----"
  std::vector<unsigned char> der;  // the block's Base64, decoded
};

struct pem_blocks {
  std::vector<pem_block> blocks;  // in the order of the text
  // Something other than whitespace stands before, between or after the blocks (or after
  // the last block read, when reading stopped at max_blocks).
  bool stray_text = false;
};

// Decodes the PEM blocks of the `length` bytes at `text`, in order, up to `max_blocks` of
// them; the reading goes no further, so any text after that counts as stray. A block is a
// "-----BEGIN <label>-----" line, Base64 in lines, and a "-----END <label>-----" line of
// the same label. False when the text holds no block, or a block has no footer of its
// label or damaged Base64 (*last_error = error_invalid_data), or a block's DER is longer
// than der_buffer_size (error_more_data). Linear in `length`.
bool pem_to_der(const char* text, std::size_t length, std::size_t max_blocks, pem_blocks* decoded,
                std::uint32_t* last_error);

class certificate_context;
using certificate_handle = std::shared_ptr<const certificate_context>;

// The X.509 certificate encoded by exactly these DER bytes, or null when they are not one.
// Parsed forms are kept by their DER bytes in a small cache, so a repeated check of the same
// certificate does not parse it again.
certificate_handle create_certificate_context(const unsigned char* der, std::size_t length);

// The subject's simple display name: its first common name, else organisational unit, else
// organisation, else e-mail address (the subject's attribute, else the first RFC 822 name of
// the subject alternative names), in UTF-8. Writes it NUL-terminated into `buffer`, cut to
// `size` - 1 bytes (an empty text when nothing is found). Returns the bytes the name needs,
// terminator included, as the Windows function does; a name holding a NUL byte is written
// as an empty text so that no prefix of it can pass for a whole name.
std::size_t get_subject_display_name(const certificate_context& certificate, char* buffer, std::size_t size);

// Trust status bits of a chain, as Windows reports them.
namespace trust_error {
inline constexpr std::uint32_t not_time_valid = 0x00000001;
inline constexpr std::uint32_t revoked = 0x00000004;
inline constexpr std::uint32_t not_signature_valid = 0x00000008;
inline constexpr std::uint32_t not_valid_for_usage = 0x00000010;
inline constexpr std::uint32_t untrusted_root = 0x00000020;
inline constexpr std::uint32_t cyclic = 0x00000080;
inline constexpr std::uint32_t invalid_extension = 0x00000100;
inline constexpr std::uint32_t invalid_policy_constraints = 0x00000200;
inline constexpr std::uint32_t invalid_basic_constraints = 0x00000400;
inline constexpr std::uint32_t invalid_name_constraints = 0x00000800;
inline constexpr std::uint32_t partial_chain = 0x00010000;
// Any other verification error of OpenSSL (no Windows counterpart).
inline constexpr std::uint32_t other = 0x80000000;
}  // namespace trust_error

namespace trust_info {
inline constexpr std::uint32_t has_name_match_issuer = 0x00000004;
inline constexpr std::uint32_t is_self_signed = 0x00000008;
inline constexpr std::uint32_t has_preferred_issuer = 0x00000100;
}  // namespace trust_info

struct chain_trust_status {
  std::uint32_t error_status = 0;  // every error found, not only the first; 0: trusted
  std::uint32_t info_status = 0;
  // When every certificate of the path built is within its validity: from the latest of
  // their notBefore to the earliest of their notAfter, UTC seconds, both included. An empty
  // span (valid_until < valid_from) when no path was built or a time could not be read.
  std::int64_t valid_from = 0;
  std::int64_t valid_until = -1;
};

// The DER SubjectPublicKeyInfo of the certificate's own key: what verifies its signatures.
const std::string& get_public_key_info(const certificate_context& certificate);

// Builds and evaluates the chain from `leaf` to the trusted roots at the current time,
// without revocation checking or usage requirement. `intermediates` are untrusted
// certificates that the chain may go through; those it does not need are ignored. The path
// must end at a self-signed root that the store holds (another certificate of the store is
// a step of the path, not its anchor) and is checked as RFC 5280 says (OpenSSL's strict
// mode): every certificate above the leaf, also one the trust store holds, must be a CA by
// its basic constraints, allowed to sign certificates where it has a key usage, within
// every path length constraint, and every element must be valid now. Every signature but
// the anchor's own and every key, the leaf's and the anchor's included, must give 112-bit
// security (no MD5 or SHA-1; RSA and DSA of 2048 bits or more, EC of 224 or more). The
// anchor need not carry the key identifiers, key usage or critical basic constraints that
// strict mode asks of other CAs, as older public roots do not. The trusted roots are
// OpenSSL's default store (honouring SSL_CERT_FILE and SSL_CERT_DIR), loaded at the first
// call of the process and shared by all later calls.
// False when no chain could be built at all (the store or the verification context could
// not be made); otherwise true with the trust status, whose error_status is non-zero
// whenever the leaf is not trusted.
bool get_certificate_chain(const certificate_context& leaf, const std::vector<certificate_handle>& intermediates,
                           chain_trust_status* status);

// The process's trusted roots, the same store for the signing certificate's chain and for
// the service's TLS certificate: OpenSSL's default store, loaded at the first call and
// never released. Null when OpenSSL could not make it.
X509_STORE* trusted_roots();

}  // namespace hlv::certificates
