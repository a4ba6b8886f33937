#include "src/operation/published_outcomes.h"

#include <cpprest/json.h>

#include <atomic>
#include <exception>
#include <map>
#include <mutex>

#include "src/base/tracing.h"

namespace ZRNConfigManager {
namespace {

using web::json::value;

const char* kind_name(operation_kind kind) {
  switch (kind) {
    case operation_kind::discovery: return "discovery";
    case operation_kind::bootstrap_by_store: return "bootstrap_by_store";
    case operation_kind::bootstrap_by_email: return "bootstrap_by_email";
    case operation_kind::synchronisation:
    case operation_kind::periodic_synchronisation: return "synchronisation";
  }
  return "unknown";
}

struct published_records {
  std::mutex lock;
  std::map<std::string, value> records;  // by kind name
  std::string text;                      // their JSON, made again once they change
  bool changed = true;
};

published_records& published() {
  static published_records* const made = new published_records;  // never destroyed: used during exit
  return *made;
}

std::atomic<std::uint64_t> operations{0};

}  // namespace

void publish_outcomes(const operation_outcomes& account, int code) {
  const std::uint64_t sequence = ++operations;
  try {
    value document = account.to_json(code, sequence);
    published_records& records = published();
    std::lock_guard<std::mutex> guard(records.lock);
    records.records[kind_name(account.kind())] = std::move(document);
    records.changed = true;
  } catch (const std::exception& error) {
    // The operation itself is done and its code stands; only its account is lost.
    ZRN_TRACE(2, config_store_manager, 500, "the outcomes of an operation could not be kept: {0:s}",
              std::string(error.what()));
  }
}

std::string store_outcomes_json() {
  published_records& records = published();
  std::lock_guard<std::mutex> guard(records.lock);
  if (records.changed) {
    value document = value::object();
    for (operation_kind kind : {operation_kind::discovery, operation_kind::bootstrap_by_store,
                                operation_kind::bootstrap_by_email, operation_kind::synchronisation}) {
      auto found = records.records.find(kind_name(kind));
      document[kind_name(kind)] = found != records.records.end() ? found->second : value::null();
    }
    records.text = document.serialize();
    records.changed = false;
  }
  return records.text;
}

}  // namespace ZRNConfigManager
