// The HLV_TRACE file's lines, byte for byte: what zrnctl and other readers parse.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tracing/json_lines_session.h"

namespace hlv::tracing {
namespace {

constexpr guid source{0x37F030D6, 0x726C, 0x30E1, {0x46, 0xA2, 0x6F, 0xC0, 0x61, 0x81, 0x2A, 0xCE}};
constexpr guid other_source{0x78D3AD68, 0xBC03, 0x38A3, {0x51, 0x7D, 0x2E, 0xA9, 0x0B, 0xCD, 0x32, 0x15}};

class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrn-trace-file-XXXXXX";
    const int descriptor = mkstemp(&path_[0]);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    std::string error;
    session_ = make_json_lines_session(path_, 4, 1, &error);
    ASSERT_TRUE(session_) << error;
  }
  void TearDown() override { unlink(path_.c_str()); }

  // Each line with its time cut out; the times themselves in `times`.
  std::vector<std::string> lines(std::vector<std::string>* times = nullptr) const {
    std::ifstream file(path_, std::ios::binary);
    std::vector<std::string> out;
    const std::regex time_field("^\\{\"time\":\"([^\"]*)\",");
    for (std::string line; std::getline(file, line);) {
      std::smatch match;
      if (std::regex_search(line, match, time_field)) {
        if (times) times->push_back(match[1]);
        line = "{" + match.suffix().str();
      }
      out.push_back(line);
    }
    return out;
  }

  std::string path_;
  std::shared_ptr<trace_session> session_;
};

trace_arg wide(const std::u16string& text) { return {arg_kind::wide_text, text.c_str(), (text.size() + 1) * 2}; }
trace_arg narrow(const std::string& text) { return {arg_kind::narrow_text, text.c_str(), text.size() + 1}; }
trace_arg integer(const std::int32_t& value) { return {arg_kind::int32, &value, sizeof value}; }

TEST_F(TraceFile, EachMessageIsOneJsonLineWithItsTextsEscapedAndInvalidUnitsReplaced) {
  const std::u16string escapes = u"q\"b\\n\nr\rt\t\x01\x1F\x7F/";
  const std::u16string surrogates = u"pair \U0001F600 lone \xD800x end \xDC00";
  const std::string utf8 = "\xC3\xA9 bad \xFF \xC0\xAF \xED\xA0\x80 cut \xE2\x82";
  const std::string narrow_no_nul = "abc";
  const std::u16string empty;
  const std::int32_t negative = -2147483647 - 1, positive = 2147483647;
  const trace_arg first[] = {wide(escapes), integer(negative), integer(positive)};
  const trace_arg second[] = {wide(surrogates), narrow(utf8)};
  const trace_arg third[] = {{arg_kind::narrow_text, narrow_no_nul.data(), narrow_no_nul.size()}, wide(empty)};
  session_->write(0x2B, source, 60, 3, first, 3);
  session_->write(0x2B, other_source, 65535, 1, second, 2);
  session_->write(0x2B, source, 10, 4, third, 2);
  session_->write(0x2B, source, 11, 2, nullptr, 0);
  const std::vector<std::string> expected = {
      R"({"level":3,"source":"{37F030D6-726C-30E1-46A2-6FC061812ACE}","message":60,"args":[)"
      R"({"wide":"q\"b\\n\nr\rt\t\u0001\u001F)" "\x7F" R"(/"},{"int":-2147483648},{"int":2147483647}]})",
      R"({"level":1,"source":"{78D3AD68-BC03-38A3-517D-2EA90BCD3215}","message":65535,"args":[)"
      "{\"wide\":\"pair \xF0\x9F\x98\x80 lone \xEF\xBF\xBDx end \xEF\xBF\xBD\"},"
      "{\"narrow\":\"\xC3\xA9 bad \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD cut "
      "\xEF\xBF\xBD\xEF\xBF\xBD\"}]}",
      R"({"level":4,"source":"{37F030D6-726C-30E1-46A2-6FC061812ACE}","message":10,"args":[)"
      R"({"narrow":"abc"},{"wide":""}]})",
      R"({"level":2,"source":"{37F030D6-726C-30E1-46A2-6FC061812ACE}","message":11,"args":[]})",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(TraceFile, TimeIsTheCurrentUtcTimeToTheMillisecond) {
  const auto before = std::chrono::system_clock::now();
  session_->write(0x2B, source, 10, 4, nullptr, 0);
  const auto after = std::chrono::system_clock::now();
  std::vector<std::string> times;
  lines(&times);
  ASSERT_EQ(times.size(), 1u);
  ASSERT_TRUE(std::regex_match(times[0], std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z"))) << times[0];
  std::tm utc{};
  std::istringstream(times[0]) >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%S");
  const auto written = std::chrono::system_clock::from_time_t(timegm(&utc)) +
                       std::chrono::milliseconds(std::stoi(times[0].substr(20, 3)));
  EXPECT_GE(written, std::chrono::time_point_cast<std::chrono::milliseconds>(before));
  EXPECT_LE(written, after);
}

}  // namespace
}  // namespace hlv::tracing
