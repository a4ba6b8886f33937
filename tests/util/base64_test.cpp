#include "src/util/base64.h"

#include <gtest/gtest.h>

#include <boost/archive/iterators/dataflow_exception.hpp>

#include <random>
#include <string>

namespace ZRNConfigManager {
namespace {

using boost::archive::iterators::dataflow_exception;

struct vector_case {
  std::string bytes;
  std::string base64;
};

// RFC 4648 section 10.
const vector_case rfc4648[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},    {"foo", "Zm9v"},
                               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};

TEST(Base64, StandardCodecsMatchTheRfcVectorsBothWays) {
  for (const auto& v : rfc4648) {
    EXPECT_EQ(base64_encode(v.bytes), v.base64);
    EXPECT_EQ(base64_decode(v.base64), v.bytes) << v.base64;
  }
}

TEST(Base64, UrlCodecsMatchTheRfcVectorsWithoutPadding) {
  for (const auto& v : rfc4648) {
    std::string unpadded = v.base64.substr(0, v.base64.find('='));
    EXPECT_EQ(base64url_encode(v.bytes), unpadded);
    EXPECT_EQ(base64url_decode(unpadded), v.bytes);
    EXPECT_EQ(base64url_decode(v.base64), v.bytes) << "padding ends the input";
  }
}

TEST(Base64, TheDocumentedExamples) {
  EXPECT_EQ(base64_decode("TWE="), "Ma");
  EXPECT_EQ(base64_encode("Ma"), "TWE=");
  EXPECT_EQ(base64url_encode("\xFB\xFF"), "-_8");
  EXPECT_EQ(base64url_decode("-_8"), "\xFB\xFF");
  EXPECT_EQ(base64_encode("\xFB\xFF"), "+/8=");
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    const std::string bytes = all.substr(0, length);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
    EXPECT_EQ(base64_encode(bytes).size() % 4, 0u);
  }
}

TEST(Base64, DecodeCountsEveryEqualsSignWhereverItStands) {
  // "=" in the middle decodes as "A" and still drops one byte from the end.
  EXPECT_EQ(base64_decode("TW=hTWFh"), std::string("M\x60\x21Ma", 5));
  EXPECT_EQ(base64_decode("=TWE"), std::string("\x01\x35", 2));
  // More "=" than bytes leaves nothing, without failing.
  EXPECT_EQ(base64_decode("===="), "");
  EXPECT_EQ(base64_decode("Zg=="), "f");
}

TEST(Base64, DecodeDropsLeftoverBits) {
  EXPECT_EQ(base64_decode("TWE"), "Ma");
  EXPECT_EQ(base64_decode("TW"), "M");
  EXPECT_EQ(base64_decode("T"), "");
  EXPECT_EQ(base64_decode("TWFhT"), "Maa");
}

TEST(Base64, DecodeThrowsTheLibraryExceptionOnForeignCharacters) {
  for (const std::string& text : std::initializer_list<std::string>{"ab-d", "ab_d", "ab.d", "ab d", "abc\xC3", "abcd!", "abcde\x80", std::string("a\0cd", 4)}) {
    EXPECT_THROW(base64_decode(text), dataflow_exception) << text;
  }
  try {
    base64_decode("eyJ-");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "attempt to decode a value not in base64 char set");
  }
}

TEST(Base64, UrlDecodeStopsAtTheFirstForeignCharacter) {
  EXPECT_EQ(base64url_decode("Zm9v.YmFy"), "foo");
  EXPECT_EQ(base64url_decode("Zm9v=YmFy"), "foo");
  EXPECT_EQ(base64url_decode("Zm9v+YmFy"), "foo") << "'+' is not base64url";
  EXPECT_EQ(base64url_decode("Zm9v/YmFy"), "foo");
  EXPECT_EQ(base64url_decode(".Zm9v"), "");
  EXPECT_EQ(base64url_decode(std::string("Zm9v\0YmFy", 9)), "foo");
  EXPECT_EQ(base64url_decode("Zm9v\xFFYmFy"), "foo");
}

TEST(Base64, AnyBytesGiveAnAnswerOrTheDocumentedException) {
  std::mt19937 random(4648);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 64, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    EXPECT_NO_THROW(base64url_decode(bytes));
    try {
      base64_decode(bytes);
    } catch (const dataflow_exception&) {
    }
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
}

TEST(Base64, MegabytesRoundTrip) {
  std::string bytes(3 * 1024 * 1024 + 1, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131);
  EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
}

}  // namespace
}  // namespace ZRNConfigManager
