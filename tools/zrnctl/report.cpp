/*
 * Gathers what a command has to say and delivers it either as text lines or as one JSON document,
 * and puts codes, durations and times into words. Lines, problems and warnings go out at once,
 * while hints, warnings and the conclusion are also kept until the end. A command ends with
 * finish, or with fail when it has no result; both add the kept items to the document and return
 * the exit status.
 */
#include "tools/zrnctl/report.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iostream>

#include "tools/zrnctl/errors.h"
#include "zrn/return_codes.h"

namespace zrnctl {
namespace {

using web::json::value;

// Indexing one past the end grows a cpprest array, so the list needs no size beforehand.
value text_list(const std::vector<std::string>& texts) {
  value list = value::array();
  for (std::size_t i = 0; i < texts.size(); ++i) list[i] = value::string(texts[i]);
  return list;
}

}  // namespace

// The three statuses named here are zrnctl's own, so they are matched before the module is asked
// to describe the rest.
std::string code_word(int code) {
  switch (code) {
    case usage_status: return "usage error";
    case interrupted_status: return "interrupted";
    case terminated_status: return "terminated";
    default: return ZRNConfigManager::codes::describe(code);
  }
}

std::string code_text(int code) { return code_word(code) + " (" + std::to_string(code) + ")"; }

// Units that come to zero are left out: 5400000 gives "1 h 30 min". Hours are the largest unit, so
// a day is "24 h".
std::string duration_text(long long milliseconds) {
  // Without this case zero would give an empty text, as each unit would be skipped.
  if (milliseconds == 0) return "0 ms";
  std::string sign = milliseconds < 0 ? "-" : "";
  // The negation is done in unsigned arithmetic because the smallest long long has no positive
  // counterpart, and negating it as signed would overflow.
  unsigned long long ms = milliseconds < 0 ? 0ull - static_cast<unsigned long long>(milliseconds)
                                           : static_cast<unsigned long long>(milliseconds);
  const unsigned long long hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60,
                           rest = ms % 1000;
  std::string text;
  auto add = [&text](unsigned long long value, const char* unit) {
    if (value == 0) return;
    if (!text.empty()) text += ' ';
    text += std::to_string(value) + ' ' + unit;
  };
  add(hours, "h");
  add(minutes, "min");
  add(seconds, "s");
  add(rest, "ms");
  return sign + text;
}

// The length is tested first, so t[8] is in range. Digits are not checked: any 15 characters with
// a T in that place are rearranged.
std::string sync_time_text(const std::string& t) {
  if (t.size() != 15 || t[8] != 'T') return t;
  return t.substr(0, 4) + '-' + t.substr(4, 2) + '-' + t.substr(6, 2) + ' ' + t.substr(9, 2) + ':' +
         t.substr(11, 2) + ':' + t.substr(13, 2) + " UTC";
}

std::string sync_time_rfc3339(const std::string& t) {
  if (t.size() != 15 || t[8] != 'T') return t;
  return t.substr(0, 4) + '-' + t.substr(4, 2) + '-' + t.substr(6, 2) + 'T' + t.substr(9, 2) + ':' +
         t.substr(11, 2) + ':' + t.substr(13, 2) + 'Z';
}

// gmtime_r fills a local struct, avoiding the shared buffer of gmtime, which matters when other
// threads are running.
std::string now_rfc3339() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The codes for an answer that could not be verified share one hint. The empty default is dropped
// by report::hint, so finish may pass on any code.
std::string code_hint(int code) {
  namespace codes = ZRNConfigManager::codes;
  switch (code) {
    case codes::bad_argument:
      return "HLV_TRACE=level=4,file=PATH and 'zrnctl trace PATH' show where it failed";
    case codes::no_answer:
      return "the service did not answer; check the network, HLV_PRODUCTION_URL and, for staging, the staging switch";
    case codes::no_stores_found: return "the discovery service lists no stores for this domain; check the address";
    case codes::feature_disabled:
      return "the configuration manager is off; turn it on with 'zrnctl settings flag configManagerEnabled on'";
    case codes::several_claimants:
      return "only one store may claim the app settings; the client uses its default settings until one is left";
    case codes::public_key_unavailable:
    case codes::signature_not_valid:
    case codes::signature_missing:
    case codes::outside_validity_window:
      return "the answer was refused because it could not be verified; check the machine's clock, SSL_CERT_FILE "
             "and that HLV_PRODUCTION_URL names the real service";
    default: return {};
  }
}

report::report(bool json, std::string command)
    : json_(json), command_(std::move(command)), fields_(value::object()) {}

// Flushed per line, so a reader on a pipe sees progress while a long command is still running.
void report::line(const std::string& text) const {
  if (!json_) std::cout << text << '\n' << std::flush;
}

void report::problem(const std::string& text) const {
  if (!json_) std::cerr << text << '\n' << std::flush;
}

// Repeated warnings are kept, unlike hints.
void report::warn(const std::string& text) {
  std::cerr << "zrnctl: warning: " << text << '\n' << std::flush;
  warnings_.push_back(text);
}

// A linear search keeps the hints in the order first given.
void report::hint(const std::string& text) {
  if (!text.empty() && std::find(hints_.begin(), hints_.end(), text) == hints_.end()) hints_.push_back(text);
}

// A later conclusion replaces an earlier one.
void report::conclude(const std::string& text) { conclusion_ = text; }

// Runs just before printing, so "command", "code" and "result" overwrite members of the same name
// set through fields(). The lists and the conclusion appear only when they hold something.
void report::add_common_fields(int code) {
  fields_["command"] = value::string(command_);
  fields_["code"] = value::number(code);
  fields_["result"] = value::string(code_word(code));
  if (!warnings_.empty()) fields_["warnings"] = text_list(warnings_);
  if (!hints_.empty()) fields_["hints"] = text_list(hints_);
  if (!conclusion_.empty()) fields_["conclusion"] = value::string(conclusion_);
}

// `item` is a copy, so the additions do not reach the caller's value. Kept warnings and hints are
// not included; they wait for finish.
void report::stream(value item, int code) const {
  if (!json_) return;
  item["command"] = value::string(command_);
  item["code"] = value::number(code);
  item["result"] = value::string(code_word(code));
  std::cout << item.serialize() << '\n' << std::flush;
}

int report::finish(int code) {
  // Must come before the document is built, or the code's hint would be missing from "hints".
  // finish(8) with no hint given adds the one about configManagerEnabled.
  if (code != 0 && hints_.empty()) hint(code_hint(code));
  if (json_) {
    add_common_fields(code);
    std::cout << fields_.serialize() << '\n' << std::flush;
    return code;
  }
  std::ostream& closing = code == 0 ? std::cout : std::cerr;
  closing << "result: " << code_text(code) << (conclusion_.empty() ? "" : "; " + conclusion_) << '\n';
  // Hints go to stderr even after success, which keeps stdout to results.
  for (const std::string& text : hints_) std::cerr << "hint: " << text << '\n';
  std::cout << std::flush;
  std::cerr << std::flush;
  return code;
}

// The message goes to stderr in JSON mode too. No hint is looked up for the status, and hints
// already kept appear just in the document.
int report::fail(int status, const std::string& message) {
  std::cerr << "zrnctl: " << message << '\n' << std::flush;
  if (json_) {
    fields_["error"] = value::string(message);
    add_common_fields(status);
    std::cout << fields_.serialize() << '\n' << std::flush;
  }
  return status;
}

// The note has no line break, so other output to the same terminal would continue on its line; end
// the object's scope before printing results. `shown_` makes the destructor erase only a note that
// was written.
progress_note::progress_note(const std::string& what) : shown_(::isatty(STDERR_FILENO) == 1) {
  if (shown_) std::cerr << what << "..." << std::flush;
}

progress_note::~progress_note() {
  // Carriage return and erase-line leave the terminal as it was before the note.
  if (shown_) std::cerr << "\r\033[K" << std::flush;
}

}  // namespace zrnctl
