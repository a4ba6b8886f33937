#include "src/client/answer_status_policy.h"

namespace ZRNConfigManager {

bool carries_configuration(int status) { return status == 200; }

int fetch_status_of_refusal(int status) {
  // Redirects, 408, 429 and a request too large say nothing about the store itself: like 5xx
  // they leave the stored configuration in place. Every other refusal means no answer vouches
  // for it.
  const bool transient = status >= 500 || (status >= 300 && status < 400) || status == 408 || status == 429 ||
                         refused_as_too_large(status);
  return transient ? 0 : -1;
}

bool refused_as_too_large(int status) { return status == 413 || status == 414 || status == 431; }

bool carries_retry_after(int status) { return status == 429 || status == 503; }

}  // namespace ZRNConfigManager
