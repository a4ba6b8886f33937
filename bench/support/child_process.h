// A program run to its end in a process of its own, timed from its start to its exit, for
// the benchmarks that measure what a user meets: a new process with nothing warm.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zrn_bench {

struct child_result {
  int exit_code = -1;  // the program's exit code, or -1 when it did not exit normally
  std::string output;  // its standard output
  double seconds = 0;  // from the spawn to its exit
};

// Runs `argv` (argv[0] looked up on PATH when it has no "/") with standard input read from
// `input_file`, this process's environment with `environment` set over it, and standard
// error inherited. Throws std::runtime_error when the program cannot be started.
child_result run_child(const std::vector<std::string>& argv, const std::string& input_file,
                       const std::map<std::string, std::string>& environment);

}  // namespace zrn_bench
