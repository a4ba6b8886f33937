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
  connection(tcp::socket socket, std::shared_ptr<ssl::context> context, const https_server::planner& plan)
      : context_(std::move(context)),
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
                       if (!error) self->plan_answer();
                     });
  }

  void plan_answer() {
    planned_answer answer = plan_(std::string(request_.target()));
    if (answer.delay.count() <= 0) return send(std::move(answer));
    beast::get_lowest_layer(stream_).expires_never();
    delay_timer_.expires_after(answer.delay);
    delay_timer_.async_wait([self = shared_from_this(), answer = std::move(answer)](beast::error_code error) mutable {
      if (!error) self->send(std::move(answer));
    });
  }

  void send(planned_answer answer) {
    if (answer.reset_connection) return reset();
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
      if (self->response_.keep_alive()) return self->read_request();
      self->close();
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
  beast::ssl_stream<beast::tcp_stream> stream_;
  asio::steady_timer delay_timer_;
  const https_server::planner& plan_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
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
        std::make_shared<connection>(std::move(socket), contexts.at(presented.load()), plan)->start();
      }
      if (acceptor.is_open()) accept_next();
    });
  }

  // Declared so that the io_context outlives the acceptor, and the planner and the TLS
  // contexts outlive the io_context, whose destruction releases the remaining connections.
  planner plan;
  std::vector<std::shared_ptr<ssl::context>> contexts;
  std::atomic<std::size_t> presented{0};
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

}  // namespace hlv::local_service::detail
