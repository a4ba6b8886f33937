/*
 * Builds, on first use, the table of key texts that the token tests play through. Each row joins
 * PEM blocks into one text and records the code expected for a token by the first key in its list;
 * rows that expect untrusted_chain also name the trust error bit that must be set. The identities
 * come from test_pki: authorities are issued first, then leaves under them, because an issuer has
 * to exist before it can sign. Most rows change one property of a chain that is otherwise
 * accepted, so the expected code can be traced to that property.
 */
#include "tests/validation/key_text_cases.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "src/outside/certificate_functions.h"
#include "src/validation/validation_codes.h"

namespace validation_test {
namespace {

namespace trust_error = hlv::certificates::trust_error;
using namespace ZRNConfigManager::validation_codes;

// The largest accepted text, 65 536 bytes. The rows near the end of the table try exactly this
// size, one byte more and 1024 more.
constexpr std::size_t key_text_limit = 64 * 1024;

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// matched again: turning "\n" into "\r\n" would otherwise never end. `from` must not be empty,
// since an empty string matches everywhere.
std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The size must not be below that of the text, because the subtraction is unsigned. Line breaks
// are used as filler since, unlike words after a certificate, they leave the text acceptable.
std::string padded_to(const std::string& text, std::size_t size) {
  return text + std::string(size - text.size(), '\n');
}

// A PEM block around the certificate's DER with bytes after it.
std::string with_trailing_der_bytes(const signing_identity& identity) {
  // With a null pointer i2d_X509 allocates the buffer itself, and the caller has to release it
  // with OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_X509(identity.certificate.get(), &der);
  if (length <= 0) throw std::runtime_error("certificate DER");
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  // The length is given because the literal would otherwise be read as an empty string. The two
  // bytes lie behind the end of the certificate's DER, yet inside the Base64.
  bytes += std::string("\0\0", 2);
  // Base64 takes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a NUL: 4 bytes
  // need 8 + 1. The returned length leaves out the NUL, so the resize drops it.
  std::string base64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                                         static_cast<int>(bytes.size()))));
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  // EVP_EncodeBlock writes one unbroken line, so it is cut into the usual PEM lines of 64
  // characters; substr shortens the last one by itself.
  for (std::size_t at = 0; at < base64.size(); at += 64) pem += base64.substr(at, 64) + "\n";
  return pem + "-----END CERTIFICATE-----\n";
}

// The order of the statements matters where identities depend on each other: the options hold a
// plain pointer to the issuer, so the issuer must be made first and still be alive when the next
// certificate is issued. The rows take copies of the identities.
std::vector<key_text_case> make_cases() {
  const test_pki& pki = test_pki::instance();
  const signing_identity& genuine = pki.baseline();
  certificate_options self_signed;
  self_signed.self_signed = true;
  const signing_identity attacker = pki.make_identity(self_signed);

  // Issues a leaf that has nothing unusual but its issuer, so whatever the row expects is due to
  // the certificates above it.
  auto signer_under = [&](const signing_identity& issuer) {
    certificate_options options;
    options.issuer = &issuer;
    return pki.make_identity(options);
  };
  // Takes a function that alters the default options, so each call states only how its authority
  // departs from a valid intermediate.
  auto authority = [&](auto change) {
    authority_options options;
    change(options);
    return pki.make_authority(options);
  };
  const signing_identity intermediate = pki.make_authority();
  const signing_identity chained = signer_under(intermediate);
  // The leaf comes first. The check judges the first certificate as the signer and uses the others
  // as possible issuers.
  const std::string chain_text = chained.certificate_pem + intermediate.certificate_pem;

  // The first rows settle what counts as form. Words before, between or after the blocks refuse
  // the text, while other line ends do not. A good certificate in second place does not rescue an
  // untrusted first one, and a spare intermediate does no harm.
  std::vector<key_text_case> cases = {
      {"the genuine signer", genuine.certificate_pem, verified, {genuine}},
      {"the attacker's certificate first, then the genuine one",
       attacker.certificate_pem + genuine.certificate_pem,
       untrusted_chain,
       {attacker, genuine},
       trust_error::untrusted_root},
      {"text before the certificate", "Subject: signer\n" + genuine.certificate_pem, not_a_certificate, {genuine}},
      {"text between the certificates",
       chained.certificate_pem + "and its issuer:\n" + intermediate.certificate_pem,
       not_a_certificate,
       {chained, intermediate}},
      {"text after the certificate", genuine.certificate_pem + "trailing words", not_a_certificate, {genuine}},
      {"Windows line ends", replaced_all(genuine.certificate_pem, "\n", "\r\n"), verified, {genuine}},
      {"a leaf under a valid intermediate", chain_text, verified, {chained, intermediate}},
      {"a leaf whose intermediate the text leaves out",
       chained.certificate_pem,
       untrusted_chain,
       {chained},
       trust_error::partial_chain},
      {"an intermediate the chain does not need",
       chain_text + pki.make_authority().certificate_pem,
       verified,
       {chained, intermediate}},
  };
  // Header and footer both get the label, so the block is well formed but of the wrong kind. The
  // code shows that it is refused and not skipped: if it were skipped, the self-signed certificate
  // behind it would become the leaf and the answer would be untrusted_chain.
  for (const std::string label : {"X", "PUBLIC KEY", "TRUSTED CERTIFICATE", "X509 CRL"}) {
    cases.push_back({"the genuine certificate labelled " + label + ", then the attacker's",
                     relabelled(genuine.certificate_pem, label) + attacker.certificate_pem,
                     not_a_certificate,
                     {attacker, genuine}});
  }

  // Each entry breaks one property of the intermediate and names the trust error bit that this
  // must set.
  struct faulty_intermediate {
    const char* what;
    signing_identity authority;
    std::uint32_t trust_error;
  } faulty[] = {
      {"an intermediate that is not a CA", authority([](authority_options& o) { o.is_ca = false; }),
       trust_error::invalid_basic_constraints},
      {"an intermediate without certificate signing",
       authority([](authority_options& o) { o.certificate_signing = false; }), trust_error::not_valid_for_usage},
      {"an expired intermediate", authority([](authority_options& o) { o.expired = true; }),
       trust_error::not_time_valid},
      {"an intermediate under an untrusted root",
       authority([](authority_options& o) { o.under_untrusted_root = true; }), trust_error::partial_chain},
  };
  for (const faulty_intermediate& f : faulty) {
    const signing_identity leaf = signer_under(f.authority);
    cases.push_back({f.what,
                     leaf.certificate_pem + f.authority.certificate_pem,
                     untrusted_chain,
                     {leaf, f.authority},
                     f.trust_error});
  }

  // What a path must be beyond its form: signatures with a digest of at least 112-bit
  // strength on every certificate but the anchor, keys of that strength everywhere, and
  // every issuer a CA, also one that the trust store holds. MD5 needs an RSA issuer.
  const signing_identity rsa_upper = authority([](authority_options& o) {
    o.common_name = "RSA Intermediate";
    o.key = rsa_key(2048);
  });
  const signing_identity md5_signed = authority([&](authority_options& o) {
    o.common_name = "MD5-Signed Intermediate";
    o.issuer = &rsa_upper;
    o.digest = signature_digest::md5;
  });
  const signing_identity under_md5 = signer_under(md5_signed);
  cases.push_back({"an intermediate signed with MD5",
                   under_md5.certificate_pem + md5_signed.certificate_pem + rsa_upper.certificate_pem,
                   untrusted_chain,
                   {under_md5, md5_signed, rsa_upper},
                   trust_error::not_signature_valid});
  // No issuer is set here, so the default one signs. Only the digest is out of line.
  const signing_identity sha1_signed = authority([](authority_options& o) {
    o.common_name = "SHA-1-Signed Intermediate";
    o.digest = signature_digest::sha1;
  });
  const signing_identity under_sha1 = signer_under(sha1_signed);
  cases.push_back({"an intermediate signed with SHA-1", under_sha1.certificate_pem + sha1_signed.certificate_pem,
                   untrusted_chain, {under_sha1, sha1_signed}, trust_error::not_signature_valid});
  // Both sizes fall short of 112-bit strength. Here it is the leaf's own key that is too weak,
  // with a sound issuer above it.
  for (const int bits : {512, 1024}) {
    certificate_options weak;
    weak.key = rsa_key(bits);
    const signing_identity signer = pki.make_identity(weak);
    cases.push_back({"a signer with an RSA-" + std::to_string(bits) + " key", signer.certificate_pem, untrusted_chain,
                     {signer}, trust_error::not_signature_valid});
  }
  // Now the weak key belongs to the issuer while the leaf has a default one, which shows that
  // strength is judged above the leaf too.
  const signing_identity weak_authority = authority([](authority_options& o) {
    o.common_name = "RSA-1024 Intermediate";
    o.key = rsa_key(1024);
  });
  const signing_identity under_weak = signer_under(weak_authority);
  cases.push_back({"an intermediate with an RSA-1024 key", under_weak.certificate_pem + weak_authority.certificate_pem,
                   untrusted_chain, {under_weak, weak_authority}, trust_error::not_signature_valid});
  const trusted_odd_shapes& trusted = pki.odd_shapes();
  // The same leaf is used in two rows: once its issuer is found only in the trust store, once the
  // text carries it as well. The verdict must not depend on where the issuer was found, and being
  // in the store does not make it a CA.
  const signing_identity under_trusted_non_ca = signer_under(trusted.intermediate_without_ca);
  cases.push_back({"an intermediate without basic constraints in the trust store",
                   under_trusted_non_ca.certificate_pem,
                   untrusted_chain,
                   {under_trusted_non_ca},
                   trust_error::invalid_basic_constraints});
  cases.push_back({"an intermediate without basic constraints in the text",
                   under_trusted_non_ca.certificate_pem + trusted.intermediate_without_ca.certificate_pem,
                   untrusted_chain,
                   {under_trusted_non_ca, trusted.intermediate_without_ca},
                   trust_error::invalid_basic_constraints});
  const signing_identity under_non_ca_anchor = signer_under(trusted.anchor_without_ca);
  cases.push_back({"a trusted anchor without basic constraints", under_non_ca_anchor.certificate_pem,
                   untrusted_chain, {under_non_ca_anchor}, trust_error::invalid_basic_constraints});
  // A trusted intermediate is not an end point of its own: the path must still arrive at a trusted
  // root, so this counts as a partial chain.
  const signing_identity under_orphan = signer_under(trusted.intermediate_of_untrusted_root);
  cases.push_back({"a trusted intermediate whose root is not trusted", under_orphan.certificate_pem, untrusted_chain,
                   {under_orphan}, trust_error::partial_chain});
  // This root and the next differ in what is judged. The key of an anchor must be strong enough,
  // since it signs the certificate below it.
  const signing_identity under_weak_root = signer_under(trusted.root_with_weak_key);
  cases.push_back({"a trusted root with an RSA-1024 key", under_weak_root.certificate_pem, untrusted_chain,
                   {under_weak_root}, trust_error::not_signature_valid});
  // The signature of an anchor on itself is not judged, so SHA-1 is accepted there although it is
  // refused on an intermediate.
  const signing_identity under_sha1_root = signer_under(trusted.root_signed_with_sha1);
  cases.push_back({"a trusted root signed by itself with SHA-1", under_sha1_root.certificate_pem, verified,
                   {under_sha1_root}});
  // Accepted, in contrast to the anchor without basic constraints above.
  const signing_identity under_old_root = signer_under(trusted.old_style_root);
  cases.push_back({"a signer under a trusted root of the older form", under_old_root.certificate_pem, verified,
                   {under_old_root}});

  // Two intermediates: in either order the chain finds its path; with a path length of 0
  // on the upper one, the lower one may not issue.
  const signing_identity upper = authority([](authority_options& o) { o.common_name = "Upper Intermediate"; });
  // The name differs from that of the upper intermediate, so issuer and subject names lead clearly
  // from one to the other.
  const signing_identity lower = authority([&](authority_options& o) {
    o.common_name = "Lower Intermediate";
    o.issuer = &upper;
  });
  const signing_identity deep = signer_under(lower);
  cases.push_back({"two intermediates",
                   deep.certificate_pem + lower.certificate_pem + upper.certificate_pem,
                   verified,
                   {deep, lower, upper}});
  // The leaf stays first and only its issuers change places. The key list keeps its order, because
  // its first entry must be the leaf's key.
  cases.push_back({"two intermediates, the upper one first",
                   deep.certificate_pem + upper.certificate_pem + lower.certificate_pem,
                   verified,
                   {deep, lower, upper}});
  // A path length of 0 lets this authority issue leaves but no further authorities. The one below
  // it is an authority, so the chain breaks there, although each certificate is valid by itself.
  const signing_identity limited = authority([](authority_options& o) {
    o.common_name = "Limited Intermediate";
    o.path_length = 0;
  });
  const signing_identity below_limit = authority([&](authority_options& o) {
    o.common_name = "Intermediate Below The Limit";
    o.issuer = &limited;
  });
  const signing_identity too_deep = signer_under(below_limit);
  cases.push_back({"a path length constraint broken",
                   too_deep.certificate_pem + below_limit.certificate_pem + limited.certificate_pem,
                   untrusted_chain,
                   {too_deep, below_limit, limited},
                   trust_error::invalid_basic_constraints});

  // A issued by B issued by A: the chain goes round and never reaches a root.
  const signing_identity b_first = authority([](authority_options& o) { o.common_name = "Loop B"; });
  const signing_identity a = authority([&](authority_options& o) {
    o.common_name = "Loop A";
    o.issuer = &b_first;
  });
  const signing_identity b = authority([&](authority_options& o) {
    o.common_name = "Loop B";
    o.issuer = &a;
    o.key = b_first.key;
  });
  const signing_identity in_loop = signer_under(a);
  cases.push_back({"a chain loop",
                   in_loop.certificate_pem + a.certificate_pem + b.certificate_pem,
                   untrusted_chain,
                   {in_loop, a, b},
                   trust_error::partial_chain});

  // Certificates the chain has no use for change nothing, the trusted root among them; the
  // root alone is not the signer.
  cases.push_back({"the signer and its intermediate twice",
                   chain_text + chain_text,
                   verified,
                   {chained, intermediate}});
  cases.push_back({"the trusted root after the chain",
                   chain_text + pki.trusted_root().certificate_pem,
                   verified,
                   {chained, intermediate, pki.trusted_root()}});
  // The root passes no further than its name: it is not the expected signer, hence wrong_subject
  // and not a chain error.
  cases.push_back({"the trusted root alone", pki.trusted_root().certificate_pem, wrong_subject, {pki.trusted_root()}});

  // The limit counts certificates, needed or not.
  std::string eight = chain_text;
  std::vector<signing_identity> eight_keys = {chained, intermediate};
  // The chain brings 2 certificates and the loop adds 6 that it does not need, which makes 8. The
  // text and the key list must grow together.
  while (eight_keys.size() < 8) {
    eight_keys.push_back(pki.make_authority());
    eight += eight_keys.back().certificate_pem;
  }
  cases.push_back({"eight certificates", eight, verified, eight_keys});
  // One more unneeded certificate turns the accepted text into a refused one, although its first
  // two still form a complete chain.
  std::vector<signing_identity> nine_keys = eight_keys;
  nine_keys.push_back(pki.make_authority());
  cases.push_back({"nine certificates", eight + nine_keys.back().certificate_pem, not_a_certificate, nine_keys});

  cases.push_back({"64 KiB", padded_to(genuine.certificate_pem, key_text_limit), verified, {genuine}});
  cases.push_back(
      {"64 KiB and one byte", padded_to(genuine.certificate_pem, key_text_limit + 1), not_a_certificate, {genuine}});
  cases.push_back({"65 KiB", padded_to(genuine.certificate_pem, key_text_limit + 1024), not_a_certificate, {genuine}});
  cases.push_back({"DER with trailing bytes", with_trailing_der_bytes(genuine), not_a_certificate, {genuine}});
  // Cuts the text just before the footer, so the whole Base64 body is there and only the end of
  // the block is missing.
  cases.push_back({"a header without its end line",
                   genuine.certificate_pem.substr(0, genuine.certificate_pem.find("-----END")),
                   not_a_certificate,
                   {genuine}});
  return cases;
}

}  // namespace

// Changes all blocks in the text, header and footer alike, since a pair with different labels
// would fail for another reason. With the label X the header becomes "-----BEGIN X-----".
std::string relabelled(const std::string& pem, const std::string& label) {
  return replaced_all(replaced_all(pem, "BEGIN CERTIFICATE", "BEGIN " + label), "END CERTIFICATE", "END " + label);
}

// The static is filled on the first call, safely even with several threads, and the reference
// stays valid for the rest of the run. If make_cases throws, the next call tries again.
const std::vector<key_text_case>& key_text_cases() {
  static const std::vector<key_text_case> cases = make_cases();
  return cases;
}

}  // namespace validation_test
