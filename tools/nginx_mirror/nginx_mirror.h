// nginx from the system serving the local service's answers as files: the same signed
// documents with the signature header, which nginx adds, over TLS 1.2 and 1.3 with the local
// service's certificate for 127.0.0.1, keep-alive, and gzip for JSON to clients that ask for
// it. A production service sits behind such a server; the tests and a benchmark run the
// module against both. Everything nginx is given or writes (configuration, documents, TLS
// key, logs, its temporary folders and pid file) lives in a folder of the mirror's own,
// removed when it stops.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/local_service/local_service.h"

namespace hlv::nginx_mirror {

// The targets the module asks for: one domain's list of stores, one store's configuration,
// the public key.
std::string domain_target(const std::string& domain);
std::string store_target(const std::string& store_url);
std::string public_key_target();

class mirror {
 public:
  // What differs from one front server to another; nginx's defaults but for the protocols.
  struct options {
    std::string tls_protocols = "TLSv1.2 TLSv1.3";  // ssl_protocols
    std::string header_buffers = "4 8k";            // large_client_header_buffers: a longer request line is refused (414)
  };

  // Starts the system's nginx (the one the build found) on a free port of 127.0.0.1,
  // answering every target with its own 404 until told otherwise. Throws
  // std::runtime_error with nginx's error log when it cannot start.
  explicit mirror(options settings);
  mirror() : mirror(options{}) {}
  ~mirror();  // stops nginx, waits for it and removes the folder
  mirror(const mirror&) = delete;
  mirror& operator=(const mirror&) = delete;

  int port() const { return port_; }
  std::string origin() const;  // "https://127.0.0.1:<port>"

  // Serves exactly these answers from now on, each under its target, and nginx's own 404
  // for any other; nginx starts again on the same port with the new files, so connections
  // kept alive from before are closed.
  void serve(const std::map<std::string, local_service::answer_at_rest>& answers);
  // The service's answers, at rest, for the given domains and stores and for the public key.
  void serve(local_service::service& service, const std::vector<std::string>& domains,
             const std::vector<std::string>& store_urls);

  // TCP connections nginx accepted from its clients since it last started (nginx's status
  // page, whose own requests are not counted).
  std::size_t connections_accepted();

 private:
  void start();
  void stop();
  void write_configuration(const std::map<std::string, local_service::answer_at_rest>& answers) const;

  options options_;
  std::filesystem::path folder_;
  std::size_t status_requests_ = 0;
  int port_ = 0;
  pid_t pid_ = -1;
  int pid_descriptor_ = -1;
};

}  // namespace hlv::nginx_mirror
