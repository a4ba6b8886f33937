/*
 * Makes one loopback TLS connection outside any timing and records its key-exchange group in the
 * benchmark context. The client context is left at its defaults, so the group comes from this
 * machine's OpenSSL settings and the service's. A failure at any step leaves the name "unknown"
 * rather than stopping the benchmarks.
 */
#include "bench/support/tls_group.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zrn_bench {
namespace {

// The peer's certificate is not checked: the handshake only names the group.
std::string negotiated_group(int port) {
  std::string name = "unknown";
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return name;
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SSL* ssl = SSL_new(context);
  // Each step needs the one before it, and the chain stops at the first failure; the clean-up
  // below runs either way.
  if (socket_fd >= 0 && ssl != nullptr &&
      connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      SSL_set_fd(ssl, socket_fd) == 1 && SSL_connect(ssl) == 1) {
    const char* group = SSL_group_to_name(ssl, SSL_get_negotiated_group(ssl));
    if (group != nullptr) name = group;
    SSL_shutdown(ssl);
  }
  // SSL_free accepts null, and SSL_set_fd leaves the descriptor with the caller, so the socket is
  // closed separately.
  SSL_free(ssl);
  if (socket_fd >= 0) close(socket_fd);
  SSL_CTX_free(context);
  return name;
}

}  // namespace

void note_tls_group(int port) {
  const char* note = std::getenv("ZRN_BENCH_NOTE");
  const std::string rows = note != nullptr && *note != '\0' ? std::string("rows marked [") + note + "]" : "rows without a note";
  benchmark::AddCustomContext("tls_group", negotiated_group(port) + " (" + rows + ")");
}

}  // namespace zrn_bench
