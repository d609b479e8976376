/*
 * Plays the other end of loopback connections with plain sockets. RawClient runs on the caller's
 * thread and takes turns between pumping the server and reading without blocking, so a single
 * thread can serve both sides. ScriptedServer, TrickleFlood and ConnectFlood each work on a thread
 * of their own. Their destructors set stop_, which the thread looks at between its waits, and then
 * join it.
 */
#include "network/support/net_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test_net {

namespace {
int listen_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    throw std::runtime_error("test listener failed");
  }
  // The port was left at 0, so bind picked a free one. It is read back here and handed out in host
  // byte order.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Repeats because send may take just part of the bytes. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of a SIGPIPE that would end the test process. A failure returns
// silently, so callers notice it in what they read afterwards.
void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

// A socket bound to `source` (any loopback address is this machine's) and connecting to 127.0.0.1:port; the
// connect is under way when `flags` hold SOCK_NONBLOCK. -1 when either step fails at once.
int connect_from(const char* source, std::uint16_t port, int flags = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  // EINPROGRESS is the normal answer of a non-blocking connect and counts as success, so such a
  // caller has to find out the outcome itself, as ConnectFlood does through SO_ERROR.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}
} // namespace

RawClient::RawClient(std::uint16_t port, const char* source) {
  fd_ = connect_from(source, port);
  if (fd_ < 0) {
    throw std::runtime_error(std::string("test connect failed: ") + std::strerror(errno));
  }
}

RawClient::~RawClient() { close(); }

void RawClient::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Forgetting the descriptor lets the destructor run after an explicit close without closing a
    // number that may by then belong to another socket.
    fd_ = -1;
  }
}

void RawClient::send(const std::string& bytes) { send_all(fd_, bytes); }

std::string RawClient::read_all(ostrel::network::HttpServer& server, int slices) {
  return read_all([&server] { server.run_for(10); }, slices);
}

// Each slice pumps first and then drains what has arrived. closed_ outlives the call, so reading
// again after the peer closed returns an empty string without pumping. With the 10 ms pump of the
// other overload, the default 300 slices last about 3 seconds.
std::string RawClient::read_all(const std::function<void()>& pump, int slices) {
  std::string out;
  for (int i = 0; i < slices && !closed_; ++i) {
    pump();
    char buffer[65536];
    for (;;) {
      // The socket itself is blocking. Without MSG_DONTWAIT this call could hold the thread that
      // has to run the next pump.
      const auto n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // EAGAIN means nothing more for now and just ends this slice. End of stream and other errors
      // end the reading for good.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        closed_ = true;
      }
      break;
    }
  }
  return out;
}

std::string round_trip(ostrel::network::HttpServer& server, const std::string& request) {
  RawClient client(server.port());
  client.send(request);
  return client.read_all(server);
}

bool serve_until(ostrel::network::HttpServer& server, const std::function<bool()>& done, int slices) {
  for (int i = 0; i < slices; ++i) {
    if (done()) {
      return true;
    }
    server.run_for(10);
  }
  // Asks once more, so a condition that came true during the last slice still counts.
  return done();
}

std::string read_http_request(int fd) {
  std::string data;
  char buffer[65536];
  std::size_t header_end = std::string::npos;
  std::size_t wanted = 0;
  for (;;) {
    if (header_end == std::string::npos) {
      header_end = data.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        const auto at = data.find("Content-Length: ");
        // The position check keeps a body that happens to contain this text from setting the
        // length.
        if (at != std::string::npos && at < header_end) {
          // 16 is the length of "Content-Length: ". stoul stops at the first character that is no
          // digit, so the rest of the data may follow the number.
          wanted = std::stoul(data.substr(at + 16));
        }
      }
    }
    // With the blank line found at 56 and a length of 5, the request is complete at 56 + 4 + 5 =
    // 65 bytes.
    if (header_end != std::string::npos && data.size() >= header_end + 4 + wanted) {
      return data;
    }
    pollfd p{fd, POLLIN, 0};
    // After 5 seconds of silence, what has arrived so far is returned, so the result may be a
    // partial request.
    if (::poll(&p, 1, 5000) <= 0) {
      return data;
    }
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return data;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

ScriptedServer::ScriptedServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
  // The socket listens and port_ is set before the thread starts, so a client can connect as soon
  // as the constructor returns.
  listen_fd_ = listen_loopback(port_);
  thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
  // The order matters: the flag ends the loop, the shutdown wakes a wait on the listener, and the
  // descriptor is closed after the join, when the thread can no longer use it.
  stop_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  thread_.join();
  ::close(listen_fd_);
}

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedServer::run() {
  // Only connections that asked something take a reply of the script, in the order they came.
  std::size_t next = 0;
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) {
      continue;
    }
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) {
      continue;
    }
    auto request = read_http_request(fd);
    if (request.empty()) {
      // A trial connection that sent nothing takes no reply.
      ::close(fd);
      continue;
    }
    {
      // Recorded before the reply goes out, so a client that has its answer finds its request in
      // requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // Once the script is used up, further requests get an empty reply, which sends nothing and
    // just closes.
    const std::string reply = next < replies_.size() ? replies_[next] : std::string();
    ++next;
    send_all(fd, reply);
    ::shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket goes.
    pollfd q{fd, POLLIN, 0};
    ::poll(&q, 1, 1000);
    ::close(fd);
  }
}

TrickleFlood::TrickleFlood(std::uint16_t port, const char* source, int count, std::chrono::milliseconds byte_every)
    : port_(port), source_(source), byte_every_(byte_every) {
  for (int i = 0; i < count; ++i) {
    // A connection that could not be opened is kept as -1, and run tries it again. The vector's
    // size stays fixed from here on, because run sizes its own arrays by it.
    fds_.push_back(open_one());
  }
  thread_ = std::thread([this] { run(); });
}

TrickleFlood::~TrickleFlood() {
  stop_ = true;
  // run closes and replaces descriptors, so they may be closed here only after it has ended.
  thread_.join();
  for (const int fd : fds_) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

int TrickleFlood::open_one() {
  const int fd = connect_from(source_.c_str(), port_, SOCK_NONBLOCK);
  if (fd >= 0) {
    ++opened_;
  }
  return fd;
}

void TrickleFlood::run() {
  // The header goes out a byte at a time, then one more field byte after another: it never ends.
  const std::string header = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  std::vector<std::size_t> sent(fds_.size(), 0);
  std::vector<pollfd> polled(fds_.size());
  auto next_byte = std::chrono::steady_clock::now();
  while (!stop_) {
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      // poll skips an entry with a negative descriptor and reports no events for it.
      polled[i] = pollfd{fds_[i], POLLIN, 0};
    }
    // A deadline already past gives a negative wait, which poll would take as no timeout at all,
    // so it is raised to 0. The cap of 50 ms keeps stop_ noticed: an interval of 100 ms is waited
    // out in two steps.
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_byte - std::chrono::steady_clock::now());
    ::poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait.count(), 0, 50)));
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      char byte;
      // The server never answers a header that has not ended: anything readable is its close (or a reset).
      if (fds_[i] < 0 ||
          ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && ::recv(fds_[i], &byte, 1, MSG_DONTWAIT) <= 0)) {
        if (fds_[i] >= 0) {
          ::close(fds_[i]);
        }
        fds_[i] = open_one();
        sent[i] = 0;
      }
    }
    if (std::chrono::steady_clock::now() >= next_byte) {
      // Steps from the planned time, not from now, so delays are made up. A thread held up for 350
      // ms at an interval of 100 ms sends four rounds in a row.
      next_byte += byte_every_;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        const char byte = sent[i] < header.size() ? header[sent[i]] : 'a';
        // A byte counts only once the socket took it. While the connect is still under way the
        // send fails, and the same byte is tried again next round.
        if (fds_[i] >= 0 && ::send(fds_[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
          ++sent[i];
        }
      }
    }
  }
}

// The thread starts inside the initialiser list, which works because thread_ is declared after
// connected_ and stop_. It holds its own copy of the source address.
ConnectFlood::ConnectFlood(std::uint16_t port, const char* source)
    : thread_([this, port, from = std::string(source)] {
        while (!stop_) {
          const int fd = connect_from(from.c_str(), port, SOCK_NONBLOCK);
          if (fd < 0) {
            continue;
          }
          // Waits for the connection in short steps, so that a connect the server's kernel queue drops does not
          // hold the destructor.
          pollfd p{fd, POLLOUT, 0};
          while (!stop_ && ::poll(&p, 1, 50) == 0) {
          }
          int error = 0;
          socklen_t length = sizeof error;
          // A refused connect makes the socket writable too, so SO_ERROR has to tell the two
          // apart. When stop_ ended the wait, revents is 0 and nothing is counted.
          if ((p.revents & POLLOUT) != 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
              error == 0) {
            ++connected_;
          }
          ::close(fd);
        }
      }) {}

ConnectFlood::~ConnectFlood() {
  stop_ = true;
  thread_.join();
}

bool raise_open_file_limit(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return false;
  }
  // With a soft limit of 1024 and a hard one of 4096, wanting 2000 raises the soft limit, while
  // wanting 8000 changes nothing and returns false. The limit is read again afterwards, so the
  // result reflects what the system accepted.
  if (limit.rlim_cur < wanted && limit.rlim_max >= wanted) {
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur >= wanted;
}

SilentListener::SilentListener() { fd_ = listen_loopback(port_); }
SilentListener::~SilentListener() { ::close(fd_); }

} // namespace test_net
