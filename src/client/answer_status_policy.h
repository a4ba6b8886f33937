// What an answer's HTTP status means for the store it was asked about: whether the answer
// is the store's configuration, and whether a refusal lets a synchronisation forget it.
#pragma once

namespace ZRNConfigManager {

// Only a 200 carries a configuration; every other status, other 2xx included, is a refusal.
bool carries_configuration(int status);

// A refusal's fetch_status: 0 when it says nothing about the store itself (3xx, 408, 429,
// 5xx, a request too large), so the stored configuration stays; -1 when no answer vouches
// for the store any more.
int fetch_status_of_refusal(int status);

// Whether a server in front of the service refused the request as too large (a long store
// URL makes a long request line): 413, 414, 431.
bool refused_as_too_large(int status);

// Whether a Retry-After of a refusal is the service's wait for its clients (429 and 503).
bool carries_retry_after(int status);

}  // namespace ZRNConfigManager
