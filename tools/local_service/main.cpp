// hlv-local-service --story FILE --state-file FILE
//
// Serves the story over HTTPS on a free port of 127.0.0.1 and, once listening, writes the
// state file {"origin":..,"port":..,"trusted_root_file":..}. SIGHUP re-reads the story (a
// store or domain missing from it is then answered with 404); SIGTERM and SIGINT stop it,
// and so does the end of the process that started it. The state file is removed on exit.
#include <sys/prctl.h>
#include <unistd.h>

#include <cpprest/json.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/local_service/local_service.h"
#include "tools/local_service/story.h"

namespace {

using namespace hlv::local_service;

int usage() {
  std::cerr << "usage: hlv-local-service --story FILE --state-file FILE\n";
  return 2;
}

// Written next to its final name and renamed, so a reader never sees half a file.
void write_state(const std::string& path, const service& running) {
  web::json::value state = web::json::value::object();
  state["origin"] = web::json::value::string(running.origin());
  state["port"] = web::json::value::number(running.port());
  state["trusted_root_file"] = web::json::value::string(process_pki().trusted_root_file);
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << state.serialize() << "\n";
    if (!out) throw std::runtime_error("cannot write " + partial);
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  std::string story_file, state_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--story") story_file = argv[i + 1];
    else if (option == "--state-file") state_file = argv[i + 1];
    else return usage();
  }
  if (story_file.empty() || state_file.empty() || argc % 2 == 0) return usage();

  // Blocked before the service starts its threads, so that they inherit the mask and only
  // sigwait below sees these signals.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const pid_t starter = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != starter) return 1;  // the starter ended before the request took hold

  try {
    story told = read_story(story_file);
    service running;
    apply_story(running, told, story{});
    write_state(state_file, running);
    std::cout << "hlv-local-service: listening on " << running.origin() << std::endl;

    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) != 0) continue;
      if (received != SIGHUP) break;
      try {
        story next = read_story(story_file);
        apply_story(running, next, told);
        told = std::move(next);
        std::cout << "hlv-local-service: story re-read" << std::endl;
      } catch (const std::exception& error) {
        std::cerr << "hlv-local-service: keeping the previous story: " << error.what() << std::endl;
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "hlv-local-service: " << error.what() << std::endl;
    std::remove(state_file.c_str());
    return 1;
  }
  std::remove(state_file.c_str());
  return 0;
}
