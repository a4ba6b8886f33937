// A plain TCP listener on 127.0.0.1 that never answers: whatever connects to it waits in
// its backlog, so a test can tell afterwards whether anything tried to reach it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace ZRNConfigManager::testing {

class plain_listener {
 public:
  plain_listener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket_, 16);
    socklen_t length = sizeof address;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~plain_listener() { ::close(socket_); }
  plain_listener(const plain_listener&) = delete;
  plain_listener& operator=(const plain_listener&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // The connections made to it since the last call (each is taken and closed).
  int connections() {
    int taken = 0;
    for (int client; (client = ::accept(socket_, nullptr, nullptr)) >= 0; ++taken) ::close(client);
    return taken;
  }

 private:
  int socket_;
  int port_ = 0;
};

}  // namespace ZRNConfigManager::testing
