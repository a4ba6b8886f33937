/*
 * Starts a program with an adjusted copy of the test's environment and hands back its exit status
 * and output. The blocking run and the background object both go through one spawn function, which
 * uses posix_spawn or, for a child bound by permissions, a fork of its own. The blocking run sends
 * stdout and stderr to files and reads them once the child has ended, while the background object
 * reads stdout from a pipe as the child writes it.
 */
#include "tests/tools/tool_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/temporary_folder.h"

extern char** environ;

namespace zrnctl_test {
namespace {

// Inherited entries named in either list are dropped before `set` is appended, so a name in both
// lists ends up set, and a replaced variable appears only once.
std::vector<std::string> child_environment(const environment& env) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    if (env.set.count(name) || std::count(env.unset.begin(), env.unset.end(), name)) continue;
    result.push_back(text);
  }
  for (const auto& [name, value] : env.set) result.push_back(name + "=" + value);
  return result;
}

// The pointers lead into the strings' own buffers, so `texts` must stay alive and unchanged until
// the child is started. The closing null is how exec finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// fork and exec, dropping the capabilities to override permissions before the exec (for a
// process without it, such as one not run by root, the drop fails and changes nothing).
pid_t spawn_bound_by_permissions(const std::string& program, char** argv, char** envp, const std::string& out_path,
                                 const std::string& err_path) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The bounding set limits what a root process gains at execve, so the loss takes effect in the
  // new program, not in this one.
  prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
  prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
  const int in = open("/dev/null", O_RDONLY), out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
            err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  execve(program.c_str(), argv, envp);
  // Reached only when execve failed, which the caller sees as status 127 rather than an exception.
  // Unlike exit, _exit runs no static destructors, which in this copy of the test program would
  // remove temporary folders the parent still uses.
  _exit(127);
}

// `actions` serves only posix_spawn and the two paths only the fork, so a caller that allows both
// must describe its redirections twice.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const environment& env,
            posix_spawn_file_actions_t* actions, const std::string& out_path = "", const std::string& err_path = "") {
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(env);
  std::vector<char*> argv = pointers(argv_texts), envp = pointers(env_texts);
  if (env.bound_by_permissions) {
    const pid_t pid = spawn_bound_by_permissions(program, argv.data(), envp.data(), out_path, err_path);
    if (pid < 0) throw std::runtime_error("cannot start " + program);
    return pid;
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), envp.data()) != 0)
    throw std::runtime_error("cannot start " + program);
  return pid;
}

int exit_status(pid_t pid) {
  int status = 0;
  // A signal handled by the test process can interrupt the wait, which is then taken up again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

tool_result run_tool(const std::vector<std::string>& args, const environment& env) {
  return run_program(ZRNCTL_PROGRAM, args, env);
}

tool_result run_program(const std::string& program, const std::vector<std::string>& args, const environment& env) {
  // Files rather than pipes: the child may fill either stream first without waiting on us.
  const hlv::testing::temporary_folder folder("zrnctl-output");
  const std::string out_path = folder.file("out"), err_path = folder.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = spawn(program, args, env, &actions, out_path, err_path);
  posix_spawn_file_actions_destroy(&actions);
  tool_result result;
  // The wait comes first because the files are complete only once the child has ended.
  result.status = exit_status(pid);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

running_tool::running_tool(const std::vector<std::string>& args, const environment& env)
    : running_tool(ZRNCTL_PROGRAM, args, env) {}

running_tool::running_tool(const std::string& program, const std::vector<std::string>& args, const environment& env) {
  // The fork ignores the file actions, and with them the pipe set up below.
  if (env.bound_by_permissions) throw std::invalid_argument("a running tool is started with posix_spawn only");
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_ = spawn(program, args, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end too, reading would never come to the end of the output.
  close(fds[1]);
  output_ = fdopen(fds[0], "r");
}

running_tool::~running_tool() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    exit_status(pid_);
  }
  if (output_) fclose(output_);
}

std::string running_tool::next_line() {
  // Whole, however long: a --json event of a synchronisation runs to kilobytes.
  char* line = nullptr;
  std::size_t capacity = 0;
  const ssize_t length = getline(&line, &capacity, output_);
  // The newline is kept, so a blank line is "\n" and an empty string means the end.
  std::string text = length > 0 ? std::string(line, static_cast<std::size_t>(length)) : std::string();
  free(line);
  return text;
}

void running_tool::send(int signal_number) { kill(pid_, signal_number); }

int running_tool::wait() {
  const int status = exit_status(pid_);
  // Keeps the destructor from signalling a pid that the system may have given to another process.
  pid_ = -1;
  return status;
}

std::string running_tool::rest_of_output() {
  std::string text;
  for (std::string line = next_line(); !line.empty(); line = next_line()) text += line;
  return text;
}

}  // namespace zrnctl_test
