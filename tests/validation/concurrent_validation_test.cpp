// Token checks on many threads at once share the trusted roots and the parsed certificates
// and keys; each must still get its own answer. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "src/util/text_conversions.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"
#include "tests/validation/test_pki.h"

namespace ZRNConfigManager {
namespace {

using validation_test::make_token;
using validation_test::test_pki;

struct signed_case {
  wide_string body, token, key;
};

TEST(ConcurrentValidation, EachCheckGetsItsOwnAnswer) {
  // Fewer certificates than the caches hold: OpenSSL's reference counts are invisible to
  // ThreadSanitizer, so a key freed on eviction while another thread has just dropped its
  // reference would be reported although it is ordered.
  const std::string body = R"({"tessary":{"appSettings":{}}})";
  std::vector<signed_case> cases;
  for (int i = 0; i < 6; ++i) {
    const auto signer = test_pki::instance().make_identity();
    cases.push_back({to_wide(body), to_wide(make_token(signer, body)), to_wide(signer.certificate_pem)});
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const signature_validator validator;
      for (int i = 0; i < 30; ++i) {
        const signed_case& c = cases[(t + i) % cases.size()];
        const signed_case& other = cases[(t + i + 1) % cases.size()];
        if (validator.validate_token(c.body, c.token, c.key) != validation_codes::verified) ++wrong;
        if (validator.validate_token(c.body, c.token, other.key) != validation_codes::token_not_verified) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace ZRNConfigManager
