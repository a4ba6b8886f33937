#include "platform/tracing/json_lines_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/tracing/trace_text.h"

namespace hlv::tracing {
namespace {

// "2026-01-01T06:00:00.000Z": the date and the time of day are formatted once a second.
class utc_time_text {
 public:
  void append_now(std::string& out) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    const int millisecond = static_cast<int>(millis % 1000);
    if (seconds != second_) {
      std::tm utc{};
      gmtime_r(&seconds, &utc);
      std::snprintf(prefix_, sizeof prefix_, "%04d-%02d-%02dT%02d:%02d:%02d.", utc.tm_year + 1900, utc.tm_mon + 1,
                    utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
      prefix_length_ = std::strlen(prefix_);
      second_ = seconds;
    }
    out.append(prefix_, prefix_length_);
    const char rest[] = {static_cast<char>('0' + millisecond / 100), static_cast<char>('0' + millisecond / 10 % 10),
                         static_cast<char>('0' + millisecond % 10), 'Z'};
    out.append(rest, sizeof rest);
  }

 private:
  std::time_t second_ = -1;
  char prefix_[64] = {};
  std::size_t prefix_length_ = 0;
};

template <typename Integer>
void append_decimal(std::string& out, Integer value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// A text argument without its terminating NUL.
std::size_t text_length(const trace_arg& arg, std::size_t unit) {
  std::size_t units = arg.size / unit;
  if (units > 0) {
    const char* last = static_cast<const char*>(arg.data) + (units - 1) * unit;
    if (std::all_of(last, last + unit, [](char c) { return c == 0; })) --units;
  }
  return units;
}

class json_lines_session final : public trace_session {
 public:
  json_lines_session(int fd, std::uint8_t level, std::uint32_t flags) : trace_session(level, flags), fd_(fd) {}
  ~json_lines_session() override { ::close(fd_); }

  // The line is built in one buffer kept between messages, and written with one write on
  // an O_APPEND descriptor: lines stay whole across threads and processes, and each is in
  // the file (the kernel's) before the statement returns, so a crash loses none.
  void write(std::uint32_t, const guid& source, std::uint16_t message_number, std::uint8_t level,
             const trace_arg* args, std::size_t arg_count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    line_.clear();
    line_ += "{\"time\":\"";
    time_.append_now(line_);
    line_ += "\",\"level\":";
    append_decimal(line_, level);
    line_ += ",\"source\":\"";
    line_ += source_text(source);
    line_ += "\",\"message\":";
    append_decimal(line_, message_number);
    line_ += ",\"args\":[";
    for (std::size_t i = 0; i < arg_count; ++i) {
      if (i) line_ += ',';
      const trace_arg& arg = args[i];
      switch (arg.kind) {
        case arg_kind::wide_text:
          line_ += "{\"wide\":";
          append_json_utf16(line_, arg.data, text_length(arg, 2));
          break;
        case arg_kind::narrow_text:
          line_ += "{\"narrow\":";
          append_json_utf8(line_, static_cast<const char*>(arg.data), text_length(arg, 1));
          break;
        case arg_kind::int32:
        default: {
          std::int32_t value = 0;
          std::memcpy(&value, arg.data, arg.size < sizeof value ? arg.size : sizeof value);
          line_ += "{\"int\":";
          append_decimal(line_, value);
        }
      }
      line_ += '}';
    }
    line_ += "]}\n";
    write_whole_line();
    // One long message does not keep its memory for the life of the session.
    if (line_.capacity() > kept_capacity) std::string().swap(line_);
  }

 private:
  static constexpr std::size_t kept_capacity = 64 * 1024;
  static constexpr std::size_t cached_sources = 32;

  // The module sends from a handful of sources; their GUIDs are formatted once.
  const std::string& source_text(const guid& source) {
    for (const auto& [id, text] : sources_)
      if (id == source) return text;
    if (sources_.size() == cached_sources) sources_.erase(sources_.begin());
    sources_.emplace_back(source, to_string(source));
    return sources_.back().second;
  }

  void write_whole_line() {
    const char* data = line_.data();
    std::size_t left = line_.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  int fd_;
  std::mutex mutex_;
  std::string line_;
  utc_time_text time_;
  std::vector<std::pair<guid, std::string>> sources_;
};

bool parse_number(const std::string& text, unsigned long max, unsigned long* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > max || text[0] == '-') return false;
  *out = value;
  return true;
}

}  // namespace

std::shared_ptr<trace_session> make_json_lines_session(const std::string& path, std::uint8_t level,
                                                       std::uint32_t flags, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_shared<json_lines_session>(fd, level, flags);
}

bool parse_environment_settings(const std::string& text, environment_settings* out, std::string* error) {
  environment_settings settings;
  bool have_level = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    // The file is the last item, so a path may itself hold commas.
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.rfind("file=", 0) == 0) {
      settings.file = text.substr(start + 5);
      break;
    }
    std::size_t eq = item.find('=');
    std::string key = item.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    unsigned long number = 0;
    if (key == "level" && parse_number(value, 255, &number)) {
      settings.level = static_cast<std::uint8_t>(number);
      have_level = true;
    } else if (key == "flags" && parse_number(value, 0xFFFFFFFFul, &number)) {
      settings.flags = static_cast<std::uint32_t>(number);
    } else {
      *error = "unrecognised item '" + item + "' (expected level=N,flags=N,file=PATH)";
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (!have_level || settings.file.empty()) {
    *error = "needs level=N and file=PATH (for example level=4,flags=1,file=trace.jsonl)";
    return false;
  }
  *out = settings;
  return true;
}

void open_environment_session_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* text = std::getenv("HLV_TRACE");
    if (text == nullptr || *text == '\0') return;
    environment_settings settings;
    std::string error;
    std::shared_ptr<trace_session> session;
    if (parse_environment_settings(text, &settings, &error))
      session = make_json_lines_session(settings.file, settings.level, settings.flags, &error);
    if (!session) {
      std::fprintf(stderr, "HLV_TRACE ignored: %s\n", error.c_str());
      return;
    }
    open_session(std::move(session), nullptr);
  });
}

}  // namespace hlv::tracing
