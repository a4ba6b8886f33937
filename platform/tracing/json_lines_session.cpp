#include "platform/tracing/json_lines_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/tracing/trace_text.h"

namespace hlv::tracing {
namespace {

std::string iso_time_now() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text;
}

class json_lines_session final : public trace_session {
 public:
  json_lines_session(int fd, std::uint8_t level, std::uint32_t flags) : trace_session(level, flags), fd_(fd) {}
  ~json_lines_session() override { ::close(fd_); }

  void write(std::uint32_t, const guid& source, std::uint16_t message_number, std::uint8_t level,
             const trace_arg* args, std::size_t arg_count) override {
    std::string line = "{\"time\":\"" + iso_time_now() + "\",\"level\":" + std::to_string(level) +
                       ",\"source\":\"" + to_string(source) + "\",\"message\":" + std::to_string(message_number) +
                       ",\"args\":[";
    for (std::size_t i = 0; i < arg_count; ++i) {
      if (i) line += ',';
      const decoded_arg value = decode_arg(args[i]);
      if (auto* wide = std::get_if<std::u16string>(&value)) {
        line += "{\"wide\":" + json_quote(utf16_to_utf8_lossy(*wide)) + "}";
      } else if (auto* narrow = std::get_if<std::string>(&value)) {
        line += "{\"narrow\":" + json_quote(*narrow) + "}";
      } else {
        line += "{\"int\":" + std::to_string(std::get<std::int32_t>(value)) + "}";
      }
    }
    line += "]}\n";
    // One write per line on an O_APPEND descriptor keeps lines whole across threads and
    // processes; the mutex keeps a short write from interleaving with another thread's.
    std::lock_guard<std::mutex> lock(mutex_);
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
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
