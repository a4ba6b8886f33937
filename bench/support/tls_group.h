// Which key-exchange group this machine's OpenSSL settings make a client and the local
// service agree on, noted in the benchmark's output ("tls_group" in its context), since a
// new connection's cost depends on it.
#pragma once

namespace zrn_bench {

// One TLS handshake with the service on 127.0.0.1:`port`; notes the group (or "unknown") and
// the rows it stands for, by ZRN_BENCH_NOTE.
void note_tls_group(int port);

}  // namespace zrn_bench
