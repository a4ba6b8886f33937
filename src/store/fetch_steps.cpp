// The fetch steps that bootstrap, discovery and synchronisation share: the stored claimants,
// one verified answer from the first deployment that gives one, and a store's configuration.
#include <exception>
#include <memory>

#include "src/base/tracing.h"
#include "src/client/cancellable_query.h"
#include "src/outside/settings_extensions.h"
#include "src/outside/settings_interface.h"
#include "src/store/app_settings_applier.h"
#include "src/store/faithful_text.h"
#include "src/store/ordered_fetch.h"
#include "src/store/service_endpoint.h"
#include "src/store/store_engine.h"
#include "src/util/base64.h"
#include "src/util/store_blocks.h"
#include "src/util/store_url.h"
#include "src/util/text_conversions.h"
#include "src/validation/payload_lifetime.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

namespace {

constexpr long claimant_polling_interval = 21600000;  // 6 hours
constexpr long other_polling_interval = 86400000;     // 24 hours

// The "iat" of the configuration stored for the store, when it may hold older answers back.
// The stored document is the one that passed its checks, so it carries the time its service
// issued it. A block that cannot be read holds nothing back: it must not keep its store from
// being fetched.
std::optional<std::int64_t> stored_issued_at(Settings::SettingsInterface& settings_store,
                                             const std::string& utf8_store_url, std::int64_t now) {
  Settings::SettingsInterface::BlockRecord block;
  const wide_string block_name = to_wide(saved_block_name(utf8_store_url));
  // Read on the fetch threads: through a reader that does not wait for the operation's own
  // writes when the store offers one.
  Settings::SettingsExtensions* extensions = Settings::ExtensionsOf(settings_store);
  const int read = extensions != nullptr ? extensions->ReadBlock(Settings::names::store_block_list, block_name, &block)
                                         : settings_store.GetBlock(Settings::names::store_block_list, block_name, &block);
  if (read != 0) return std::nullopt;
  std::optional<std::int64_t> stored;
  try {
    stored = issued_at(web::json::value::parse(to_utf8(block.json_text)));
  } catch (const std::exception& error) {
    ZRN_TRACE(2, config_store_manager, 88, "stored configuration of {0:s} is unreadable ({1:s}): no replay check",
              utf8_store_url, std::string(error.what()));
    return std::nullopt;
  }
  if (stored && !holds_older_answers_back(*stored, now)) {
    ZRN_TRACE(3, config_store_manager, 87,
              "stored configuration of {0:s} claims to be issued at {1:s}, after now: answers older than it "
              "are not refused",
              utf8_store_url, std::to_string(*stored));
    return std::nullopt;
  }
  return stored;
}

}  // namespace

int store_engine::find_app_config_stores(std::set<wide_string>* stores) {
  ZRN_TRACE(3, config_store_manager, 60, "looking for stored stores that claim the app settings");
  int count = 0;
  const int listed = settings().GetSubPathCount(Settings::selectors::blocks, Settings::names::store_block_list,
                                                      &count);
  if (listed != 0) return listed;
  for (int index = 0; index < count; ++index) {
    wide_string block_name;
    if (settings().GetSubPath(Settings::selectors::blocks, Settings::names::store_block_list, index,
                                   &block_name) != 0)
      continue;
    bool claims = false;
    if (settings().GetBoolean(Settings::selectors::blocks, store_product_path(block_name),
                                   Settings::names::claim_flag, &claims, Settings::block_document) != 0 ||
        !claims)
      continue;
    wide_string store_url;
    if (!store_url_from_block_name(block_name, store_url)) continue;
    ZRN_TRACE(3, config_store_manager, 61, "stored store {0:w} claims the app settings", store_url);
    stores->insert(store_url);
  }
  return 0;
}

int store_engine::fetch_and_verify(operation_context& context, CloudConfigClient* client, ServiceEndpoint* endpoint,
                                   payload& answer, const stored_iat_read& stored_iat) {
  if (client == nullptr) {
    ZRN_TRACE(1, config_store_manager, 62, "no client to fetch with");
    return codes::no_answer;
  }
  for (int attempt = 0;;) {
    answer = query_config(*client, context.cancellation());
    if (holds_unpaired_surrogate(answer.value_text)) {
      // Refused as a whole: what was signed could not be kept, stored or compared as sent.
      ZRN_TRACE(1, config_store_manager, 400, "answer refused: it holds an unpaired surrogate");
      answer.fetch_status = 0;
      return codes::bad_argument;
    }
    if (!answer.has_value()) {
      ZRN_TRACE(2, config_store_manager, 63,
                "no usable answer from the service (fetch status {0:d}; -1: the store is refused, 0: it is kept)",
                answer.fetch_status);
      return codes::no_answer;
    }
    int code = verify_payload_signature(context, answer, endpoint->public_key_url);
    const std::optional<std::int64_t> stored = code == codes::success && stored_iat ? stored_iat() : std::nullopt;
    if (stored) {
      // A genuine answer older than the stored one is a replay: accepting it would roll the
      // store back to a configuration its service has since replaced.
      const std::int64_t answer_iat = issued_at(answer.value).value_or(0);
      if (answer_iat < *stored) {
        ZRN_TRACE(2, config_store_manager, 86,
                  "answer issued at {0:s} is older than the stored configuration, issued at {1:s}: refused",
                  std::to_string(answer_iat), std::to_string(*stored));
        code = codes::outside_validity_window;
      }
    }
    if (code == codes::success) return code;
    if (code != codes::outside_validity_window) {
      ZRN_TRACE(1, config_store_manager, 64, "answer refused with code {0:d}", code);
      return code;
    }
    // A stale or early answer may come from a cache on the way; a fresh query can cure it.
    ZRN_TRACE(2, config_store_manager, 65, "answer outside its validity window on attempt {0:d} (counting from 0)",
              attempt);
    if (++attempt >= shell_.max_fetch_attempts) return code;
  }
}

int store_engine::fetch_from_endpoints(operation_context& context, lookup kind, const std::string& segment,
                                       payload& answer, ServiceEndpoint** answered, const stored_iat_read& stored_iat) {
  std::unique_ptr<std::list<ServiceEndpoint*>> endpoints(active_endpoints());
  // Forgetting a store is final, so only a refusal by every deployment asked counts as one;
  // a deployment that could not be reached leaves the store as it is.
  bool every_endpoint_refused = !endpoints->empty();
  for (ServiceEndpoint* endpoint : *endpoints) {
    // The operation checked them first; the staging switch may have turned on since.
    if (!endpoint_usable(*endpoint)) {
      answer.fetch_status = 0;
      return codes::bad_argument;
    }
    std::unique_ptr<CloudConfigClient> client(
        kind == lookup::domain ? shell_.build_client_with_domain(endpoint->domain_lookup_url, segment)
                               : shell_.build_client_with_store(endpoint->store_lookup_url, segment));
    const int code = fetch_and_verify(context, client.get(), endpoint, answer, stored_iat);
    if (code == codes::success) {
      *answered = endpoint;
      return code;
    }
    // A refused signature or window ends the search: another deployment is not asked.
    if (code != codes::no_answer) return code;
    every_endpoint_refused = every_endpoint_refused && answer.fetch_status == -1;
  }
  answer.fetch_status = every_endpoint_refused ? -1 : 0;
  return codes::no_answer;
}

int store_engine::fetch_store_answer(operation_context& context, const wide_string& store_url, payload& answer) {
  if (context.cancelled()) {
    // Nothing is asked for an operation that has been cancelled, and nothing is forgotten.
    answer.fetch_status = 0;
    answer.failure = request_failure::cancelled;
    return codes::no_answer;
  }
  try {
    const std::string utf8_url = without_double_quotes(to_utf8(store_url));
    const std::string segment = base64url_encode(utf8_url);
    ZRN_TRACE(3, config_store_manager, 66, "fetching the configuration of {0:s} as {1:s}", utf8_url, segment);

    ServiceEndpoint* answered = nullptr;
    // Read once an answer has verified, so that the request goes out first; once, whatever the
    // attempts and deployments.
    std::optional<std::optional<std::int64_t>> stored;
    const int code = fetch_from_endpoints(context, lookup::store, segment, answer, &answered, [&] {
      if (!stored) stored = stored_issued_at(settings(), utf8_url, context.now());
      return *stored;
    });
    if (code == codes::success) {
      ZRN_TRACE(3, config_store_manager, 68, "configuration answered by {0:s}", answered->store_lookup_url);
    } else if (code == codes::no_answer) {
      ZRN_TRACE(3, config_store_manager, 67, "no deployment answered for {0:s}", utf8_url);
    }
    return code;
  } catch (const std::exception& error) {
    // A URL that is not UTF-16 or an answer of an unexpected shape fails this store only.
    ZRN_TRACE(1, config_store_manager, 72, "fetch of {0:w} failed: {1:s}", store_url, std::string(error.what()));
    answer.fetch_status = 0;
    return codes::bad_argument;
  }
}

int store_engine::settle_store_answer(operation_context& context, const wide_string& store_url, int fetched,
                                      payload& answer) {
  if (fetched != codes::success) return fetched;
  if (context.cancelled()) {
    // A cancelled operation settles nothing more: the store stays as it was, whole.
    ZRN_TRACE(3, config_store_manager, 89, "the operation was cancelled; the answer for {0:w} is not kept", store_url);
    answer.fetch_status = 0;
    return codes::no_answer;
  }
  try {
    const std::string utf8_url = without_double_quotes(to_utf8(store_url));
    int result = codes::no_claimant;
    if (!shell_.is_app_settings_configured(answer)) {
      ZRN_TRACE(3, config_store_manager, 69, "{0:s} holds no app settings", utf8_url);
    } else if (answer.value["tessary"]["useForAppConfig"].serialize() == "true") {
      // Only a JSON true claims the app settings; the string "true" serialises with quotes.
      ZRN_TRACE(3, config_store_manager, 70, "{0:s} claims the app settings", utf8_url);
      result = codes::success;
    } else {
      ZRN_TRACE(3, config_store_manager, 71, "{0:s} holds app settings but does not claim them", utf8_url);
    }
    // A fetch whose time and interval were not recorded would leave the poller asking again
    // every minute, so it fails like a fetch that got no answer (the stored block stays).
    const bool recorded =
        record_last_sync(context) &&
        record_polling_interval(context, result == codes::success ? claimant_polling_interval : other_polling_interval);
    if (!recorded) {
      ZRN_TRACE(1, config_store_manager, 403, "the fetch of {0:s} could not be recorded; nothing of it is kept",
                utf8_url);
      return codes::settings_not_writable;
    }
    return result;
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 83, "settling the answer for {0:w} failed: {1:s}", store_url, std::string(error.what()));
    answer.fetch_status = 0;
    return codes::bad_argument;
  }
}

int store_engine::fetch_store_config(operation_context& context, const wide_string& store_url, payload& answer) {
  const int code = settle_store_answer(context, store_url, fetch_store_answer(context, store_url, answer), answer);
  context.outcomes().note_fetch(store_url, code, answer);
  return code;
}

void store_engine::fetch_stores(operation_context& context, const std::vector<wide_string>& store_urls,
                                const std::function<void(const wide_string&, int, payload&)>& apply,
                                const std::function<void()>& waiting) {
  struct fetched {
    payload answer;
    int code = codes::no_answer;
  };
  std::vector<fetched> results(store_urls.size());
  // The key read once, here, so that no fetch thread waits for the settings store for it.
  wide_string key;
  read_held_key(context, key);
  fetch_in_order(
      store_urls.size(), fetch_parallelism_,
      [&](std::size_t i) { results[i].code = fetch_store_answer(context, store_urls[i], results[i].answer); },
      [&](std::size_t i) {
        // Moved out, so released once applied: a synchronisation holds a window of answers,
        // never all of them.
        fetched done = std::move(results[i]);
        const int code = settle_store_answer(context, store_urls[i], done.code, done.answer);
        context.outcomes().note_fetch(store_urls[i], code, done.answer);
        apply(store_urls[i], code, done.answer);
      },
      waiting);
}

}  // namespace ZRNConfigManager
