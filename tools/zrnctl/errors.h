// The ways a command ends without a module code: the user asked for something that cannot
// work as written (exit status 2, and only then), or something outside the command line
// stands in the way: the settings store cannot be used, or this build lacks a part.
#pragma once

#include <stdexcept>
#include <string>

namespace zrnctl {

inline constexpr int usage_status = 2;
inline constexpr int unavailable_status = 1;
// A command that runs until a signal stops it (watch) ends as shells report a program the
// signal ended: 128 and the signal's number.
inline constexpr int interrupted_status = 130;  // SIGINT, Ctrl-C
inline constexpr int terminated_status = 143;   // SIGTERM

// What was wrong on the command line and what to try, in one line.
class usage_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure that no retyping of the command cures: one line, and the exit status to end with
// (a module code: 1 for a settings store the tool cannot use, 20 for one it cannot write).
class command_failure : public std::runtime_error {
 public:
  command_failure(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A part of the system this command calls is not in this build.
class unavailable_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zrnctl
