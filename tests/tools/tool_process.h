// Runs the built zrnctl (or another program of the tests) as a separate process, as an
// administrator or a script would, with a chosen environment, and collects its exit status
// and output.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zrnctl_test {

// Changes to the test's own environment for the child: `set` adds or replaces variables,
// `unset` removes them.
struct environment {
  std::map<std::string, std::string> set;
  std::vector<std::string> unset;
  // Runs the tool without the power to override file permissions, so that a file without
  // write permission is read-only to it also when the test runs as root.
  bool bound_by_permissions = false;
};

struct tool_result {
  int status = -1;  // exit status; -1 when the process did not exit normally (a crash)
  std::string out;
  std::string err;
};

tool_result run_tool(const std::vector<std::string>& args, const environment& env);
// The same for another program.
tool_result run_program(const std::string& program, const std::vector<std::string>& args, const environment& env);

// zrnctl running in the background with its stdout on a pipe, so that a test can wait for
// what it says before signalling it.
class running_tool {
 public:
  running_tool(const std::vector<std::string>& args, const environment& env);
  // Another program of the tests.
  running_tool(const std::string& program, const std::vector<std::string>& args, const environment& env);
  ~running_tool();  // kills it if it still runs
  running_tool(const running_tool&) = delete;
  running_tool& operator=(const running_tool&) = delete;

  std::string next_line();  // empty at the end of its output
  void send(int signal_number);
  int wait();  // exit status, -1 when it did not exit normally
  std::string rest_of_output();

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

}  // namespace zrnctl_test
