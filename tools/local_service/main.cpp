// hlv-local-service --story FILE --state-file FILE
//
// Serves the story over HTTPS on a free port of 127.0.0.1 and, once listening, writes the
// state file {"origin":..,"port":..,"trusted_root_file":..}. SIGHUP re-reads the story (a
// store or domain missing from it is then answered with 404); SIGTERM and SIGINT stop it,
// and so does the end of the process that started it. The state file is removed on exit.
#include <sys/prctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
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

constexpr int usage_status = 2;

const char* const how_to_run_it = R"(The story is a JSON file:
  {"domains": {"example.org": ["https://a.example.org", "https://b.example.org"]},
   "stores": {"https://a.example.org:443": {"tessary": {"useForAppConfig": true,
                                             "appSettings": {"windows": {"theme": "dark"}}}},
              "https://b.example.org:443": {"tessary": {"catalogue": "b"}}}}
"domains" lists the stores of each e-mail domain, in any spelling of their URLs; "stores"
holds the document each store serves, under its URL in normal form (scheme and host in lower
case, with the port). Every answer is signed as the real service signs it, with a throwaway
PKI made at start: the state file names its root, which the client must trust.

SIGHUP re-reads the story (a domain or store no longer in it is answered with 404); SIGTERM
or Ctrl-C stops the service. It also stops when the process that started it ends, so start
it from the shell you try it in. The state file and the PKI are removed when it stops.

By hand, against zrnctl (or any client of the module) in the same shell:
  hlv-local-service --story story.json --state-file state.json &
  # once it prints "listening on https://127.0.0.1:PORT":
  export HLV_PRODUCTION_URL=$(python3 -c 'import json; print(json.load(open("state.json"))["origin"])')
  export SSL_CERT_FILE=$(python3 -c 'import json; print(json.load(open("state.json"))["trusted_root_file"])')
  export HLV_SETTINGS_STORE=$PWD/settings.db
  zrnctl settings flag configManagerEnabled on
  zrnctl bootstrap --email ada@example.org
  kill %1)";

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
  CLI::App app{"hlv-local-service: the discovery and configuration service on 127.0.0.1, over HTTPS, "
               "for the demo, the tests and trying the module by hand",
               "hlv-local-service"};
  app.add_option("--story", story_file, "the story to tell: which domains list which stores, what each store serves")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("--state-file", state_file,
                 "written once the service listens: {\"origin\":..,\"port\":..,\"trusted_root_file\":..}")
      ->required();
  app.footer(how_to_run_it);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::cerr << "hlv-local-service: " << error.what() << "; see 'hlv-local-service --help'\n";
    return usage_status;
  }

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
