#include "src/store/email_domain.h"

#include <gtest/gtest.h>

namespace ZRNConfigManager {
namespace {

struct text_case {
  std::string given;
  std::string expected;
};

void PrintTo(const text_case& c, std::ostream* out) { *out << testing::PrintToString(c.given); }

class EmailDomainOf : public testing::TestWithParam<text_case> {};

TEST_P(EmailDomainOf, IsTheTextAfterTheLastSeparator) {
  EXPECT_EQ(email_domain(GetParam().given), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmailDomainOf,
                         testing::Values(text_case{"user@corp.example", "corp.example"},
                                         text_case{"corp.example", "corp.example"},
                                         text_case{"a@b@corp.example", "corp.example"},
                                         text_case{"user@", ""}, text_case{"@", ""}, text_case{"", ""}));

class DomainSegmentOf : public testing::TestWithParam<text_case> {};

TEST_P(DomainSegmentOf, CanOnlyNameADomain) {
  EXPECT_EQ(domain_path_segment(GetParam().given), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomainSegmentOf,
    testing::Values(
        // Ordinary domains are unchanged.
        text_case{"Corp-1.Example.COM", "Corp-1.Example.COM"}, text_case{"a_b~c", "a_b~c"}, text_case{"", ""},
        // Path, query, fragment and escape characters cannot reach the request's structure.
        text_case{"a/b", "a%2Fb"}, text_case{"a?b#c%d", "a%3Fb%23c%25d"}, text_case{"../publickey", "..%2Fpublickey"},
        text_case{"a b\\c", "a%20b%5Cc"}, text_case{std::string("a\0b", 3), "a%00b"},
        // A whole domain of dots would be a dot-segment; longer runs are names like any other.
        text_case{".", "%2E"}, text_case{"..", "%2E%2E"}, text_case{"...", "..."},
        // Every byte of a multi-byte character is encoded.
        text_case{"b\xC3\xBC" "cher.example", "b%C3%BCcher.example"}, text_case{"\xFF", "%FF"}));

}  // namespace
}  // namespace ZRNConfigManager
