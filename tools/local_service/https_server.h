// The TLS and HTTP side of the local service: accepts on 127.0.0.1, reads each request and
// sends what the answer planner decided. Every step of a connection runs under a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hlv::local_service::detail {

struct planned_answer {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // names sent as spelled here
  std::string body;
  std::chrono::milliseconds delay{0};
  bool reset_connection = false;  // RST instead of an answer
  bool close_connection = false;  // a clean close instead of an answer
  // Hostile answers: the header section, then filler without end, as fast as the client
  // reads it (until it closes the connection).
  enum class endless_part { none, body, chunked_body, header_line };
  endless_part endless = endless_part::none;
  std::chrono::milliseconds trickle{0};  // the whole answer one byte per interval
  bool close_after_answer = false;       // closes the connection though it was kept alive
  // Written by hand when either is set (scenario of local_service.h).
  std::vector<std::string> interim_heads;
  std::vector<std::string> content_lengths;
};

struct tls_identity {
  std::string certificate_pem;
  std::string key_pem;
};

class https_server {
 public:
  // Called on a server thread for every request, with its target; must not throw.
  using planner = std::function<planned_answer(const std::string& target)>;

  // Listens on a free port of 127.0.0.1 at once; serves on threads of its own, presenting
  // the first of `identities` (at least one) until told otherwise.
  https_server(planner plan, const std::vector<tls_identity>& identities);
  ~https_server();  // stops accepting, drops open connections and joins its threads
  https_server(const https_server&) = delete;
  https_server& operator=(const https_server&) = delete;

  int port() const;
  // Connections accepted from now on present identities[index]; those open under another
  // one close at their next request without answering it. out_of_range when there is none.
  void present_identity(std::size_t index);
  // TCP connections accepted since the server started.
  std::size_t connections_accepted() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace hlv::local_service::detail
