#include "src/store/faithful_text.h"

#include <gtest/gtest.h>

namespace ZRNConfigManager {
namespace {

TEST(FaithfulText, FindsEveryUnpairedSurrogateAndNothingElse) {
  const struct {
    const char* what;
    // Raw literals keep the backslashes, so the scan sees the escape itself. Lone raw surrogates
    // are appended as char16_t values because a literal cannot name one.
    wide_string text;
    bool unpaired;
  } cases[] = {
      {"plain", uR"({"a":"x"})", false},
      {"escaped pair", uR"({"a":"x\ud83d\ude00y"})", false},
      {"escaped pair in capitals", uR"({"a":"\uD83D\uDE00"})", false},
      {"raw pair", u"{\"a\":\"x\U0001F600y\"}", false},
      {"other escapes", uR"({"a":"\"\\\/\b\f\n\r\t\u0041"})", false},
      {"an escaped backslash before u", uR"({"a":"\\ud800"})", false},
      {"lone high escape", uR"({"a":"x\ud800y"})", true},
      {"lone high escape at the end", uR"({"a":"\ud800"})", true},
      {"lone low escape", uR"({"a":"x\udc00y"})", true},
      {"high escape before a plain escape", uR"({"a":"\ud800\u0041"})", true},
      {"two high escapes", uR"({"a":"\ud800\ud800\udc00"})", true},
      {"in a member name", uR"({"x\ud800y":1})", true},
      {"after an escaped backslash", uR"({"a":"\\\ud800"})", true},
      {"raw lone high", wide_string(u"{\"a\":\"x") + char16_t(0xD800) + u"y\"}", true},
      {"raw lone low", wide_string(u"\"") + char16_t(0xDC00) + u"\"", true},
      {"raw high before an escaped low", wide_string(u"\"") + char16_t(0xD800) + uR"(\udc00")", true},
      {"a cut escape", uR"("\ud8)", false},
  };
  // Backslashes must be consumed in pairs: two before ud800 are an escaped backslash and plain
  // text, but three are an escaped backslash and a real escape.
  for (const auto& c : cases) EXPECT_EQ(holds_unpaired_surrogate(c.text), c.unpaired) << c.what;
}

}  // namespace
}  // namespace ZRNConfigManager
