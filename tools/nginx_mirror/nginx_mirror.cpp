#include "tools/nginx_mirror/nginx_mirror.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "src/util/base64.h"
#include "tools/local_service/certificate_authority.h"

namespace hlv::nginx_mirror {
namespace {

namespace fs = std::filesystem;

constexpr int port_attempts = 5;
constexpr int start_timeout_ms = 10000;
constexpr int stop_timeout_ms = 10000;
const char pid_file_name[] = "nginx.pid";
const char status_target[] = "/nginx-status";

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("nginx mirror: " + what); }
[[noreturn]] void fail_system(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "nginx mirror: " + what);
}

void write_file(const fs::path& path, const std::string& text, fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) fail("cannot write " + path.string());
  fs::permissions(path, permissions);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path make_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zrn-nginx-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fail_system("cannot make a folder from " + pattern);
  return pattern;
}

// A port of 127.0.0.1 that is free now. nginx binds it a moment later, so another process
// may take it first; the mirror then tries another.
int free_port() {
  const int socket_descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_descriptor < 0) fail_system("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(socket_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(socket_descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(socket_descriptor);
  if (!bound) fail_system("no free port on 127.0.0.1");
  return ntohs(address.sin_port);
}

// One nginx string: quoted, with its quotes and backslashes escaped. nginx would read a '$'
// as a variable and has no escape for it, so such text is refused, as are control characters.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '$' || (static_cast<unsigned char>(c) < 0x20 && c != '\t'))
      fail("cannot give nginx the text " + text);
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// nginx started as root hands its workers to "nobody", who cannot read the mirror's private
// folder, so they stay with the user who started it; anyone else runs nginx as themselves,
// where the directive would only earn a warning.
std::string user_directive() {
  if (geteuid() != 0) return "";
  const passwd* user = getpwuid(geteuid());
  const group* user_group = getgrgid(getegid());
  if (user == nullptr || user_group == nullptr) fail("no name for the user or group running the tests");
  return std::string("user ") + user->pw_name + " " + user_group->gr_name + ";\n";
}

std::string content_type_of(const local_service::answer_at_rest& answer) {
  for (const auto& [name, value] : answer.headers)
    if (strcasecmp(name.c_str(), "Content-Type") == 0) return value;
  return "application/octet-stream";
}

// The error log's last lines, for a failure's message.
std::string error_log_tail(const fs::path& log) {
  const std::string text = read_file(log);
  return text.size() > 2000 ? "..." + text.substr(text.size() - 2000) : text;
}

std::size_t on_status_body(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

std::string domain_target(const std::string& domain) { return "/ads/root/domain/" + domain + "/"; }

std::string store_target(const std::string& store_url) {
  return "/ads/root/url/" + ZRNConfigManager::base64url_encode(store_url) + "/product/tessary/os/windows/";
}

std::string public_key_target() { return "/ads/root/publickey"; }

mirror::mirror(options settings) : options_(std::move(settings)), folder_(make_folder()) {
  try {
    const auto& tls = local_service::detail::authorities().tls_under_trusted_root;
    write_file(folder_ / "tls.pem", tls.certificate_pem);
    write_file(folder_ / "tls.key", tls.key_pem);
    for (const char* temporary : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      fs::create_directories(folder_ / "temporary" / temporary);
    fs::create_directories(folder_ / "empty");
    for (int attempt = 1;; ++attempt) {
      port_ = free_port();
      write_configuration({});
      try {
        start();
        break;
      } catch (const std::runtime_error& failure) {
        // Another process took the port between the look and nginx's bind.
        if (attempt == port_attempts || read_file(folder_ / "error.log").find("Address already in use") == std::string::npos)
          throw;
      }
    }
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    throw;
  }
}

mirror::~mirror() {
  stop();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string mirror::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

// "Active connections: 1 \nserver accepts handled requests\n 5 5 9 \n...": each status
// request comes on a connection of its own, counted as it is accepted.
std::size_t mirror::connections_accepted() {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) fail("no curl handle");
  std::string body;
  const std::string url = origin() + status_target;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_CAINFO, local_service::process_pki().trusted_root_file.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(start_timeout_ms));
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_status_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(easy.get());
  if (code != CURLE_OK) fail(std::string("nginx's status page: ") + curl_easy_strerror(code));
  ++status_requests_;
  const std::size_t counts = body.find("requests\n");
  std::size_t accepted = 0;
  if (counts == std::string::npos || !(std::istringstream(body.substr(counts + 9)) >> accepted))
    fail("nginx's status page reads " + body);
  return accepted - status_requests_;
}

void mirror::serve(const std::map<std::string, local_service::answer_at_rest>& answers) {
  status_requests_ = 0;
  stop();
  write_configuration(answers);
  start();
}

void mirror::serve(local_service::service& service, const std::vector<std::string>& domains,
                   const std::vector<std::string>& store_urls) {
  std::map<std::string, local_service::answer_at_rest> answers;
  for (const std::string& domain : domains) answers[domain_target(domain)] = service.answer_for(domain_target(domain));
  for (const std::string& url : store_urls) answers[store_target(url)] = service.answer_for(store_target(url));
  answers[public_key_target()] = service.answer_for(public_key_target());
  serve(answers);
}

// One location per target: a 200 is its document's file, sent by nginx's static module (with
// its sendfile, keep-alive and gzip), any other status nginx's own answer with the body; the
// headers are added on every status.
void mirror::write_configuration(const std::map<std::string, local_service::answer_at_rest>& answers) const {
  const fs::path documents = folder_ / "documents";
  fs::remove_all(documents);
  fs::create_directories(documents);
  const std::string folder = folder_.string();
  std::ostringstream locations;
  int document = 0;
  for (const auto& [target, answer] : answers) {
    locations << "    location = " << quoted(target) << " {\n"
              << "      types { }\n"
              << "      default_type " << quoted(content_type_of(answer)) << ";\n";
    for (const auto& [name, value] : answer.headers)
      if (strcasecmp(name.c_str(), "Content-Type") != 0) locations << "      add_header " << quoted(name) << " " << quoted(value) << " always;\n";
    if (answer.status == 200) {
      // The targets end in "/", which nginx takes for a folder and hands to its index
      // module; the rewrite makes it the document's file for the static module.
      const std::string file = "/documents/" + std::to_string(++document) + ".json";
      write_file(folder_ / file.substr(1), answer.body,
                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
      locations << "      root " << quoted(folder) << ";\n"
                << "      rewrite ^ " << file << " break;\n";
    } else if (answer.status >= 300 && answer.status < 400) {
      fail("nginx would read the body of a " + std::to_string(answer.status) + " answer as its Location");
    } else {
      locations << "      return " << answer.status << " " << quoted(answer.body) << ";\n";
    }
    locations << "    }\n";
  }
  std::ostringstream configuration;
  configuration << user_directive()
                << "daemon off;\n"
                   "master_process on;\n"
                   "worker_processes 1;\n"
                << "pid " << quoted(folder + "/" + pid_file_name) << ";\n"
                << "error_log " << quoted(folder + "/error.log") << " notice;\n"
                << "events { worker_connections 1024; }\n"
                   "http {\n"
                   "  access_log off;\n"
                << "  client_body_temp_path " << quoted(folder + "/temporary/client_body") << ";\n"
                << "  proxy_temp_path " << quoted(folder + "/temporary/proxy") << ";\n"
                << "  fastcgi_temp_path " << quoted(folder + "/temporary/fastcgi") << ";\n"
                << "  uwsgi_temp_path " << quoted(folder + "/temporary/uwsgi") << ";\n"
                << "  scgi_temp_path " << quoted(folder + "/temporary/scgi") << ";\n"
                << "  server_tokens off;\n"
                   "  keepalive_timeout 75s;\n"
                   "  keepalive_requests 100000;\n"
                   "  gzip on;\n"
                   "  gzip_types application/json;\n"
                   "  gzip_min_length 20;\n"
                   "  gzip_vary on;\n"
                   "  server {\n"
                << "    listen 127.0.0.1:" << port_ << " ssl;\n"
                << "    ssl_certificate " << quoted(folder + "/tls.pem") << ";\n"
                << "    ssl_certificate_key " << quoted(folder + "/tls.key") << ";\n"
                << "    ssl_protocols " << options_.tls_protocols << ";\n"
                << "    large_client_header_buffers " << options_.header_buffers << ";\n"
                   "    ssl_session_cache shared:tls:1m;\n"
                << "    root " << quoted(folder + "/empty") << ";\n"
                << "    location = " << quoted(status_target) << " { stub_status; }\n"
                << locations.str() << "  }\n"
                << "}\n";
  write_file(folder_ / "nginx.conf", configuration.str());
}

// nginx writes its pid file once its listening socket is open, so the pid file's closing is
// the moment it takes connections; its ending before that is a failure to start.
void mirror::start() {
  const fs::path pid_file = folder_ / pid_file_name;
  fs::remove(pid_file);
  fs::remove(folder_ / "error.log");
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) fail_system("inotify");
  if (inotify_add_watch(watch, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    close(watch);
    fail_system("inotify on " + folder_.string());
  }
  const std::string prefix = folder_.string() + "/", configuration = (folder_ / "nginx.conf").string(),
                    error_log = (folder_ / "error.log").string();
  std::vector<const char*> arguments = {HLV_NGINX_PROGRAM, "-p", prefix.c_str(), "-c", configuration.c_str(),
                                        "-e", error_log.c_str(), nullptr};
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(watch);
    fail_system("fork");
  }
  if (child == 0) {
    // Only async-signal-safe calls until exec. nginx ends when the thread that started it
    // does (the parent-death signal), so a test that dies leaves no server behind; it keeps
    // none of the test's descriptors and starts with no signal blocked.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int null_device = open("/dev/null", O_RDWR);
    if (null_device >= 0) {
      dup2(null_device, STDIN_FILENO);
      dup2(null_device, STDOUT_FILENO);
    }
    syscall(SYS_close_range, 3U, ~0U, 0U);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(arguments[0], const_cast<char* const*>(arguments.data()));
    _exit(127);
  }
  pid_ = child;
  pid_descriptor_ = static_cast<int>(syscall(SYS_pidfd_open, child, 0U));
  if (pid_descriptor_ < 0) {
    close(watch);
    stop();
    fail_system("pidfd_open");
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(start_timeout_ms);
  bool listening = false;
  bool ended = false;
  while (!listening && !ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd events[] = {{watch, POLLIN, 0}, {pid_descriptor_, POLLIN, 0}};
    if (poll(events, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (events[0].revents & POLLIN) {
      alignas(inotify_event) char buffer[4096];
      for (ssize_t length; (length = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + length;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          if (event->len > 0 && std::strcmp(event->name, pid_file_name) == 0) listening = true;
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
    if (events[1].revents & POLLIN) ended = !listening;
  }
  close(watch);
  if (!listening) {
    stop();
    fail(std::string(ended ? "nginx ended at its start" : "nginx did not start in time") + ":\n" +
         error_log_tail(folder_ / "error.log"));
  }
}

// nginx's fast shutdown: the master ends its workers, then itself.
void mirror::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  pollfd ended = {pid_descriptor_, POLLIN, 0};
  if (pid_descriptor_ < 0 || poll(&ended, 1, stop_timeout_ms) <= 0) kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  if (pid_descriptor_ >= 0) close(pid_descriptor_);
  pid_ = -1;
  pid_descriptor_ = -1;
}

}  // namespace hlv::nginx_mirror
