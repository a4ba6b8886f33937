// The exported processor: its members, and each operation forwarded to its engine
// (polling_engine.h).
#include "zrn/polling_processor.h"

#include <cstring>

#include "src/polling/polling_engine.h"

namespace ZRNConfigManager {

// The engine gets references to these members, so `this->name` matters: plain `name` would bind it
// to the parameter, which ends with the constructor.
PollingProcessor::PollingProcessor(config_store_manager* manager, const char* name)
    : worker(nullptr),
      exit_flag(false),
      name(name),
      store_manager(manager),
      last_message(nullptr),
      engine(std::make_unique<polling_engine>(processor_members{worker, queue, queue_mutex, queue_cv, exit_flag,
                                                                this->name, store_manager, last_message})) {}

// A copy shares the manager and the name pointer but starts with no worker, an empty queue and no
// last message.
PollingProcessor::PollingProcessor(const PollingProcessor& other)
    : PollingProcessor(other.store_manager, other.name) {}

PollingProcessor::~PollingProcessor() {
  engine.reset();  // stops the worker first, while the members it works on are still here
  // Freed only after the engine, whose worker replaces it on each user message.
  delete last_message;
}

bool PollingProcessor::start() { return engine->start(); }

bool PollingProcessor::stop() { return engine->stop(); }

void PollingProcessor::post_msg(const UserData* data) { engine->post_msg(data); }

std::thread::id PollingProcessor::get_thread_id() const { return engine->thread_id(); }

std::thread::id PollingProcessor::get_current_thread_id() { return std::this_thread::get_id(); }

bool PollingProcessor::operator==(const PollingProcessor& other) const {
  const bool same_name = name == other.name || (name != nullptr && other.name != nullptr && std::strcmp(name, other.name) == 0);
  if (!same_name || exit_flag.load() != other.exit_flag.load()) return false;
  // The identity test comes first because same_worker locks both lifecycle mutexes, which must be
  // two different ones. Two processors without a worker count as having the same one.
  return this == &other || engine->same_worker(*other.engine);
}

}  // namespace ZRNConfigManager
