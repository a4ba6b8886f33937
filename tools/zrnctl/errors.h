// The two ways a command ends without a module code: the user asked for something that
// cannot work as written (exit status 2), or this build lacks a part the command needs.
#pragma once

#include <stdexcept>
#include <string>

namespace zrnctl {

inline constexpr int usage_status = 2;
inline constexpr int unavailable_status = 1;

// What was wrong and what to try, in one line.
class usage_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A part of the system this command calls is not in this build.
class unavailable_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zrnctl
