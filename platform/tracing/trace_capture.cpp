/*
 * Collects a provider's messages in memory so that they can be read back. Enabling opens a session
 * in the transport, which calls the provider; each message then reaches the session, which decodes
 * it and appends a record to the sink. Successive sessions of one capture share the sink, so
 * records outlast disable() and a new enable() until clear(). The mutex guards the records alone:
 * the logger handle has no lock, so enable, disable and send_request must not overlap.
 */
#include "platform/tracing/trace_capture.h"

#include <mutex>

#include "platform/tracing/trace_session.h"
#include "platform/tracing/trace_text.h"

namespace hlv::tracing {

namespace {

// Shared with the sessions, which the transport may still hold while a capture ends.
struct capture_sink {
  std::mutex mutex;
  std::vector<trace_record> records;
};

class memory_session final : public trace_session {
 public:
  memory_session(std::uint8_t level, std::uint32_t flags, std::shared_ptr<capture_sink> sink)
      : trace_session(level, flags), sink_(std::move(sink)) {}
  void write(std::uint32_t message_flags, const guid& source, std::uint16_t message_number, std::uint8_t level,
             const trace_arg* args, std::size_t arg_count) override {
    trace_record record{std::chrono::system_clock::now(), level, source, message_number, message_flags, {}};
    // Decoding into owned values happens before the lock is taken, so the mutex is held for the
    // append alone; records from two threads may therefore stand in another order than their
    // times.
    record.args.reserve(arg_count);
    for (std::size_t i = 0; i < arg_count; ++i) record.args.push_back(decode_arg(args[i]));
    std::lock_guard<std::mutex> lock(sink_->mutex);
    sink_->records.push_back(std::move(record));
  }

 private:
  std::shared_ptr<capture_sink> sink_;
};

}  // namespace

struct capture_session::state {
  guid control_guid;
  // 0 means that no session is open; the transport hands out handles from 1.
  logger_handle logger = 0;
  std::shared_ptr<capture_sink> sink = std::make_shared<capture_sink>();
};

capture_session::capture_session(const guid& control_guid) : state_(std::make_shared<state>()) {
  state_->control_guid = control_guid;
}

capture_session::~capture_session() { disable(); }

unsigned long capture_session::enable(std::uint8_t level, std::uint32_t flags) {
  disable();
  auto session = std::make_shared<memory_session>(level, flags, state_->sink);
  // Opening already sends the enable request but drops the callback's status, so the request is
  // sent again to obtain it. With no provider registered that gives 4317, yet the session stays
  // open and enables a matching provider that registers later.
  state_->logger = open_session(std::move(session), &state_->control_guid);
  return send_session_request(state_->logger, request_enable);
}

unsigned long capture_session::disable() {
  if (state_->logger == 0) return status_success;
  unsigned long status = send_session_request(state_->logger, request_disable);
  close_session(state_->logger);
  state_->logger = 0;
  return status;
}

unsigned long capture_session::send_request(int request_code) {
  if (state_->logger == 0) {
    // A session that enables nothing, so that the code alone reaches the provider.
    auto session = std::make_shared<memory_session>(0, 0, state_->sink);
    logger_handle logger = open_session(std::move(session), &state_->control_guid);
    // Opening has just sent an enable request with level 0 and flags 0; this takes it back before
    // the requested code goes out.
    send_session_request(logger, request_disable);
    unsigned long status = send_session_request(logger, request_code);
    close_session(logger);
    return status;
  }
  return send_session_request(state_->logger, request_code);
}

std::vector<trace_record> capture_session::records() const {
  std::lock_guard<std::mutex> lock(state_->sink->mutex);
  return state_->sink->records;
}

void capture_session::clear() {
  std::lock_guard<std::mutex> lock(state_->sink->mutex);
  state_->sink->records.clear();
}

}  // namespace hlv::tracing
