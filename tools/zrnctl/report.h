// What a command tells its user: readable lines on a terminal, or one JSON document for
// scripts (--json). Either way the command ends with the module's code, which is also the
// process's exit status.
#pragma once

#include <cpprest/json.h>

#include <string>

namespace zrnctl {

// "feature disabled (8)": a code as a word and its number.
std::string code_text(int code);

// What to try after a failure code; empty for success and the codes that need nothing.
std::string code_hint(int code);

// Milliseconds as "6 h", "1 min 30 s", "250 ms".
std::string duration_text(long long milliseconds);

// "20240101T060000" as "2024-01-01 06:00:00 UTC"; other texts unchanged.
std::string sync_time_text(const std::string& iso_basic);

class report {
 public:
  report(bool json, std::string command);

  bool json() const { return json_; }
  // A line for the reader; dropped in JSON mode, where the same facts go into fields().
  void line(const std::string& text) const;
  // The JSON document under construction ("command" and "code" are added by finish).
  web::json::value& fields() { return fields_; }

  // Prints the closing line or the document and returns `code` as the exit status.
  int finish(int code);
  // Reports a failure that is not a module code (bad usage, a missing part): one line on
  // stderr and, in JSON mode, a document with "error" on stdout.
  int fail(int status, const std::string& message);

 private:
  bool json_;
  std::string command_;
  web::json::value fields_;
};

// A note on stderr while a long operation runs, shown only when stderr is a terminal and
// erased when the operation ends.
class progress_note {
 public:
  explicit progress_note(const std::string& what);
  ~progress_note();
  progress_note(const progress_note&) = delete;
  progress_note& operator=(const progress_note&) = delete;

 private:
  bool shown_;
};

}  // namespace zrnctl
