#include "tools/local_service/https_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace hlv::local_service::detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// No step of a connection (handshake, reading a request, writing an answer) may take
// longer, so a silent or vanished client never holds a connection for good.
constexpr std::chrono::seconds step_deadline{10};
constexpr int server_threads = 2;

std::shared_ptr<ssl::context> make_context(const tls_identity& identity) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
  context->use_certificate_chain(asio::buffer(identity.certificate_pem));
  context->use_private_key(asio::buffer(identity.key_pem), ssl::context::pem);
  return context;
}

bool status_allows_body(unsigned status) { return !(status < 200 || status == 204 || status == 304); }

class connection : public std::enable_shared_from_this<connection> {
 public:
  // `presented` is the server's choice of identity, `identity` the one this connection shows.
  connection(tcp::socket socket, std::shared_ptr<ssl::context> context, std::size_t identity,
             const std::atomic<std::size_t>& presented, const https_server::planner& plan)
      : context_(std::move(context)),
        identity_(identity),
        presented_(presented),
        stream_(std::move(socket), *context_),
        delay_timer_(stream_.get_executor()),
        plan_(plan) {}

  void start() {
    // Beast writes an answer's header and body as separate TLS records; with Nagle's
    // algorithm the body then waits for the client's delayed ACK, some 40 ms per answer.
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ignored);
    beast::get_lowest_layer(stream_).expires_after(step_deadline);
    stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code error) {
      if (!error) self->read_request();
    });
  }

 private:
  void read_request() {
    request_ = {};
    beast::get_lowest_layer(stream_).expires_after(step_deadline);
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error) return;
                       // A kept-alive connection made under another identity answers no
                       // more, so that every request meets the identity chosen now.
                       if (self->presented_.load() != self->identity_) return self->close();
                       self->plan_answer();
                     });
  }

  void plan_answer() {
    planned_answer answer = plan_(std::string(request_.target()));
    close_after_answer_ = answer.close_after_answer;
    if (answer.delay.count() <= 0) return send(std::move(answer));
    beast::get_lowest_layer(stream_).expires_never();
    delay_timer_.expires_after(answer.delay);
    delay_timer_.async_wait([self = shared_from_this(), answer = std::move(answer)](beast::error_code error) mutable {
      if (!error) self->send(std::move(answer));
    });
  }

  void send(planned_answer answer) {
    if (answer.reset_connection) return reset();
    if (answer.close_connection) return close();
    if (answer.endless != planned_answer::endless_part::none) return send_endless(answer);
    if (answer.trickle.count() > 0) return send_trickling(answer);
    if (!answer.interim_heads.empty() || !answer.content_lengths.empty()) return send_by_hand(answer);
    response_ = {};
    response_.version(request_.version());
    response_.result(answer.status);
    for (const auto& [name, value] : answer.headers) response_.insert(name, value);
    response_.keep_alive(request_.keep_alive());
    if (status_allows_body(answer.status)) {
      response_.body() = std::move(answer.body);
      response_.prepare_payload();
    }
    beast::get_lowest_layer(stream_).expires_after(step_deadline);
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return;
      if (self->response_.keep_alive() && !self->close_after_answer_) return self->read_request();
      self->close();
    });
  }

  static std::string head_of(const planned_answer& answer) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                       std::string(http::obsolete_reason(http::int_to_status(answer.status))) + "\r\n";
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    return head;
  }

  // The head, then filler until the client gives up and the write fails.
  void send_endless(const planned_answer& answer) {
    raw_ = head_of(answer);
    switch (answer.endless) {
      case planned_answer::endless_part::body:
        raw_ += "Content-Length: 68719476736\r\n\r\n";
        filler_ = std::string(16384, 'x');
        break;
      case planned_answer::endless_part::chunked_body:
        raw_ += "Transfer-Encoding: chunked\r\n\r\n";
        filler_ = "4000\r\n" + std::string(16384, 'x') + "\r\n";
        break;
      default:
        raw_ += "X-Endless: ";
        filler_ = std::string(16384, 'a');
        break;
    }
    beast::get_lowest_layer(stream_).expires_after(step_deadline);
    asio::async_write(stream_, asio::buffer(raw_), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (!error) self->write_filler();
    });
  }

  void write_filler() {
    beast::get_lowest_layer(stream_).expires_after(step_deadline);
    asio::async_write(stream_, asio::buffer(filler_), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (!error) self->write_filler();
    });
  }

  void send_by_hand(const planned_answer& answer) {
    raw_.clear();
    for (const std::string& interim : answer.interim_heads) raw_ += interim;
    raw_ += head_of(answer);
    if (answer.content_lengths.empty()) raw_ += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    for (const std::string& length : answer.content_lengths) raw_ += "Content-Length: " + length + "\r\n";
    raw_ += "\r\n" + answer.body;
    beast::get_lowest_layer(stream_).expires_after(step_deadline);
    asio::async_write(stream_, asio::buffer(raw_), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (!error) self->close();
    });
  }

  void send_trickling(const planned_answer& answer) {
    raw_ = head_of(answer) + "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n" + answer.body;
    trickle_ = answer.trickle;
    next_byte_ = 0;
    trickle_next();
  }

  void trickle_next() {
    if (next_byte_ == raw_.size()) return close();
    beast::get_lowest_layer(stream_).expires_after(step_deadline);
    asio::async_write(stream_, asio::buffer(raw_.data() + next_byte_, 1),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error) return;
                        ++self->next_byte_;
                        self->delay_timer_.expires_after(self->trickle_);
                        self->delay_timer_.async_wait([self](beast::error_code wait_error) {
                          if (!wait_error) self->trickle_next();
                        });
                      });
  }

  // Linger with a zero time-out makes close() send RST instead of FIN.
  void reset() {
    beast::error_code ignored;
    tcp::socket& socket = beast::get_lowest_layer(stream_).socket();
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }

  void close() {
    beast::get_lowest_layer(stream_).expires_after(step_deadline);
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }

  std::shared_ptr<ssl::context> context_;
  const std::size_t identity_;
  const std::atomic<std::size_t>& presented_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  asio::steady_timer delay_timer_;
  const https_server::planner& plan_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
  bool close_after_answer_ = false;
  std::string raw_;     // a hostile answer's bytes
  std::string filler_;  // what an endless answer repeats
  std::chrono::milliseconds trickle_{0};
  std::size_t next_byte_ = 0;
};

}  // namespace

struct https_server::impl {
  impl(planner plan_given, const std::vector<tls_identity>& identities) : plan(std::move(plan_given)), acceptor(io) {
    for (const tls_identity& identity : identities) contexts.push_back(make_context(identity));
    tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(loopback.protocol());
    acceptor.bind(loopback);
    acceptor.listen();
    bound_port = acceptor.local_endpoint().port();
    accept_next();
    for (int i = 0; i < server_threads; ++i) threads.emplace_back([this] { io.run(); });
  }

  ~impl() {
    io.stop();
    for (std::thread& thread : threads) thread.join();
  }

  void accept_next() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
      if (!error) {
        ++accepted;
        const std::size_t identity = presented.load();
        std::make_shared<connection>(std::move(socket), contexts.at(identity), identity, presented, plan)->start();
      }
      if (acceptor.is_open()) accept_next();
    });
  }

  // Declared so that the io_context outlives the acceptor, and the planner and the TLS
  // contexts outlive the io_context, whose destruction releases the remaining connections.
  planner plan;
  std::vector<std::shared_ptr<ssl::context>> contexts;
  std::atomic<std::size_t> presented{0};
  std::atomic<std::size_t> accepted{0};
  asio::io_context io{server_threads};
  tcp::acceptor acceptor;
  int bound_port = 0;
  std::vector<std::thread> threads;
};

https_server::https_server(planner plan, const std::vector<tls_identity>& identities)
    : impl_(std::make_unique<impl>(std::move(plan), identities)) {}

https_server::~https_server() = default;

int https_server::port() const { return impl_->bound_port; }

void https_server::present_identity(std::size_t index) {
  if (index >= impl_->contexts.size()) throw std::out_of_range("no TLS identity " + std::to_string(index));
  impl_->presented = index;
}

std::size_t https_server::connections_accepted() const { return impl_->accepted; }

}  // namespace hlv::local_service::detail
