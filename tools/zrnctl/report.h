// What a command tells its user: readable lines on a terminal, or one JSON document for
// scripts (--json). Results go to stdout; failures, warnings and hints to stderr. Every
// document has the same three members, "command", "code" and "result", whatever the outcome,
// and a command always ends with a code, which is also the process's exit status.
#pragma once

#include <cpprest/json.h>

#include <string>
#include <vector>

namespace zrnctl {

// "feature disabled (8)": a code as a word and its number (2: "usage error (2)").
std::string code_text(int code);
// The word alone: "feature disabled", "usage error", "interrupted" (130).
std::string code_word(int code);

// What to try after a failure code; empty for success and the codes that need nothing.
std::string code_hint(int code);

// Milliseconds as "6 h", "1 min 30 s", "250 ms".
std::string duration_text(long long milliseconds);

// "20240101T060000" (the settings store's form) as "2024-01-01 06:00:00 UTC" for a reader
// and as RFC 3339, "2024-01-01T06:00:00Z", for a document; other texts unchanged.
std::string sync_time_text(const std::string& iso_basic);
std::string sync_time_rfc3339(const std::string& iso_basic);
// The current time in RFC 3339 UTC, to the second.
std::string now_rfc3339();

class report {
 public:
  report(bool json, std::string command);

  bool json() const { return json_; }
  // A result line for the reader, on stdout; dropped in JSON mode, where the same facts go
  // into fields().
  void line(const std::string& text) const;
  // A failure of part of the work, on stderr; in JSON mode only in the facts of fields().
  void problem(const std::string& text) const;
  // Said at once on stderr in either mode, and kept in the document's "warnings".
  void warn(const std::string& text);
  // A hint for the closing lines (stderr) and the document's "hints"; the same hint given
  // twice is kept once. Without any, finish gives the code's own hint.
  void hint(const std::string& text);
  // What the whole run came to, for the closing line ("result: ...; text") and the
  // document's "conclusion".
  void conclude(const std::string& text);
  // The JSON document under construction ("command", "code" and "result" are added by finish).
  web::json::value& fields() { return fields_; }

  // In JSON mode, prints `item` at once as one line of a stream, with "command", "code" and
  // "result" added; a long-running command gives one per event and ends with finish.
  void stream(web::json::value item, int code) const;

  // Prints the closing line (stdout on success, stderr otherwise) and the hints, or the
  // document, and returns `code` as the exit status.
  int finish(int code);
  // Reports a failure that ends the command before it has a result: one line on stderr and,
  // in JSON mode, a document with "error" on stdout.
  int fail(int status, const std::string& message);

 private:
  void add_common_fields(int code);

  bool json_;
  std::string command_;
  web::json::value fields_;
  std::vector<std::string> hints_;
  std::vector<std::string> warnings_;
  std::string conclusion_;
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
