#include "network/http_listener.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <fmt/format.h>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "network/http_session.h"
#include "network/logger.h"
#include "network/peer_counts.h"
#include "network/refusal_log.h"
#include "network/session_queue.h"

namespace ostrel::network {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using boost::system::system_error;

namespace {
// Connections admitted per turn of the owner's loop: between turns the sessions just made read what their peers
// sent, so a request that came whole shows its header before a burst of newer connections could push it out
// (that takes as many as the server holds).
constexpr std::size_t take_batch = 128;

// Whether the peer closed or reset the connection before the server looked at it (a peer that connects and
// closes at once): such a connection costs no session.
bool peer_gone(int fd) {
  char byte = 0;
  const auto n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Whether the bytes the peer has sent so far, left unread, hold a whole request header. Past the header limit
// they never will: the session answers that at once, so such a connection goes first too.
bool header_whole(int fd) {
  static thread_local char bytes[8192 + 4];
  const auto n = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
  if (n <= 0) {
    return false;
  }
  return static_cast<std::size_t>(n) == sizeof bytes ||
         std::string_view(bytes, static_cast<std::size_t>(n)).find("\r\n\r\n") != std::string_view::npos;
}

void reset_and_close(tcp::socket& socket) {
  error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

void reset_and_close(int fd) {
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}
} // namespace

HttpListener::HttpListener(asio::io_context& io, int port, std::shared_ptr<IHttpRequestHandler> handler,
                           const ServerOptions& options)
    : io_(io), work_(asio::make_work_guard(io)), acceptor_(io), handler_(std::move(handler)), options_(options),
      counts_(std::make_shared<SessionCounts>()), refusals_(std::make_shared<RefusalLog>(io.get_executor())),
      queue_(std::make_shared<SessionQueue>()), peers_(std::make_shared<PeerCounts>(options.max_sessions_per_peer)),
      per_peer_refusal_(fmt::format("past the limit of {} connections", options_.max_sessions_per_peer)) {
  const tcp::endpoint endpoint(options_.address, static_cast<std::uint16_t>(port));
  error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) {
    throw system_error(ec, "open");
  }
  acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) {
    throw system_error(ec, "set_option");
  }
  acceptor_.bind(endpoint, ec);
  if (ec) {
    throw system_error(ec, "bind");
  }
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    throw system_error(ec, "listen");
  }
  // The accepting thread asks for what is waiting without ever blocking in accept.
  acceptor_.non_blocking(true, ec);
  if (ec) {
    throw system_error(ec, "set_option");
  }
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    throw system_error(error_code(errno, boost::system::system_category()), "open");
  }
  senders_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (senders_fd_ < 0) {
    ::close(wake_fd_);
    throw system_error(error_code(errno, boost::system::system_category()), "open");
  }
  port_ = acceptor_.local_endpoint().port();
}

HttpListener::~HttpListener() {
  stop();
  ::close(senders_fd_);
  ::close(wake_fd_);
}

void HttpListener::start() {
  thread_ = std::thread([this] { accept_loop(); });
}

void HttpListener::stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    wake();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  for (const auto& taken : waiting_) {
    ::close(taken.fd);
  }
  waiting_.clear();
  work_.reset();
}

void HttpListener::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
}

void HttpListener::accept_loop() {
  const int listen_fd = acceptor_.native_handle();
  // As many connections wait for the owner as it may serve; past that a newcomer takes the place of one that has
  // not shown a whole header, and when every one has, the kernel's queue holds the rest.
  const std::size_t bound = options_.max_sessions;
  bool out_of_descriptors = false;
  Clock::time_point last_descriptor_warning{};
  while (!stopping_) {
    std::size_t room = 0;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.size() >= bound) {
        // While the owner is away, connections whose peer has since gone make room for new ones.
        std::erase_if(waiting_, [this](const Taken& taken) {
          if (!peer_gone(taken.fd)) {
            return false;
          }
          ::close(taken.fd);
          peers_->remove(ntohl(taken.from.sin_addr.s_addr));
          return true;
        });
      }
      room = bound > waiting_.size() ? bound - waiting_.size() : 0;
      room += static_cast<std::size_t>(
          std::count_if(waiting_.begin(), waiting_.end(), [](const Taken& taken) { return !taken.whole; }));
    }
    const bool listen = room > 0 && !out_of_descriptors;
    pollfd fds[3] = {
        {wake_fd_, POLLIN, 0}, {listen_fd, static_cast<short>(listen ? POLLIN : 0), 0}, {senders_fd_, POLLIN, 0}};
    // Out of descriptors the listening socket stays readable: it is looked at again a little later, not at once;
    // with no room, the waiting connections are looked at again a little later too.
    ::poll(fds, 3, listen && waiting_empty() ? -1 : 10);
    out_of_descriptors = false;
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto read = ::read(wake_fd_, &count, sizeof count);
    }
    if ((fds[2].revents & POLLIN) != 0) {
      look_at_senders();
    }
    if (stopping_ || !listen || (fds[1].revents & POLLIN) == 0) {
      if (!stopping_ && !waiting_empty()) {
        ask_owner(); // room may have come in the owner's sessions
      }
      continue;
    }
    std::vector<Taken> taken;
    bool refused = false;
    while (taken.size() < room) {
      Taken next{};
      socklen_t length = sizeof next.from;
      next.fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&next.from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (next.fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) {
          continue;
        }
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          out_of_descriptors = true;
          const auto now = Clock::now();
          if (now - last_descriptor_warning >= std::chrono::seconds(1)) {
            last_descriptor_warning = now;
            get_logger()->warn("Http server cannot accept a connection: {}", std::strerror(errno));
          }
        }
        break;
      }
      if (peer_gone(next.fd)) {
        ::close(next.fd);
        continue;
      }
      if (!peers_->try_add(ntohl(next.from.sin_addr.s_addr))) {
        // One peer holding many connections (trickling its headers) must leave room for the phone. A reset rather
        // than a close: nothing to say to it, and nothing left behind for the kernel to wind down.
        reset_and_close(next.fd);
        refused = true;
        continue;
      }
      // Watched for what it sends while it waits; a header already in is seen now.
      epoll_event watch{};
      watch.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
      watch.data.fd = next.fd;
      ::epoll_ctl(senders_fd_, EPOLL_CTL_ADD, next.fd, &watch);
      next.whole = header_whole(next.fd);
      taken.push_back(next);
    }
    if (!taken.empty()) {
      std::lock_guard lock(mutex_);
      waiting_.insert(waiting_.end(), taken.begin(), taken.end());
      while (waiting_.size() > bound && evict_oldest_waiting()) {
      }
    }
    if (!taken.empty() || refused || !waiting_empty()) {
      ask_owner();
    }
  }
}

bool HttpListener::waiting_empty() {
  std::lock_guard lock(mutex_);
  return waiting_.empty();
}

void HttpListener::look_at_senders() {
  epoll_event events[256];
  int n = 0;
  while ((n = ::epoll_wait(senders_fd_, events, 256, 0)) > 0) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < n; ++i) {
      // A connection the owner took meanwhile is no longer here (its number may be a newer one's: looked at too).
      const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                      [fd = events[i].data.fd](const Taken& taken) { return taken.fd == fd; });
      if (found != waiting_.end() && !found->whole) {
        found->whole = header_whole(found->fd);
      }
    }
    if (n < 256) {
      break;
    }
  }
}

bool HttpListener::evict_oldest_waiting() {
  const auto oldest = std::find_if(waiting_.begin(), waiting_.end(), [](const Taken& taken) { return !taken.whole; });
  if (oldest == waiting_.end()) {
    return false;
  }
  reset_and_close(oldest->fd);
  peers_->remove(ntohl(oldest->from.sin_addr.s_addr));
  waiting_.erase(oldest);
  ++evicted_waiting_;
  return true;
}

void HttpListener::ask_owner() {
  {
    std::lock_guard lock(mutex_);
    if (std::exchange(take_posted_, true)) {
      return;
    }
  }
  asio::post(io_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->take_waiting();
    }
  });
}

void HttpListener::take_waiting() {
  for (const auto& [peer, count] : peers_->take_refusals()) {
    counts_->refused_per_peer += count;
    refusals_->note(asio::ip::address_v4(peer), per_peer_refusal_, count);
  }
  counts_->evicted += evicted_waiting_.exchange(0);
  std::vector<Taken> batch;
  bool was_full = false;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    was_full = waiting_.size() >= options_.max_sessions;
    // Requests sent whole go first: they are answered at once, while a header still coming may never end.
    const auto whole = static_cast<std::size_t>(
        std::stable_partition(waiting_.begin(), waiting_.end(), [](const Taken& taken) { return taken.whole; }) -
        waiting_.begin());
    // While the server is full, one that has shown nothing waits here rather than close a session that has shown
    // no more: swapping them would only keep the owner busy.
    const auto room = options_.max_sessions > counts_->open ? options_.max_sessions - counts_->open : 0;
    const auto takeable = std::min(waiting_.size(), whole + room);
    const auto n = std::min(takeable, take_batch);
    batch.assign(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    more = takeable > n;
    take_posted_ = more;
  }
  if (was_full) {
    wake(); // the accepting thread waits for room
  }
  if (more) {
    asio::post(io_, [self = shared_from_this()] { self->take_waiting(); });
  }
  for (const auto& taken : batch) {
    const auto peer = ntohl(taken.from.sin_addr.s_addr);
    ::epoll_ctl(senders_fd_, EPOLL_CTL_DEL, taken.fd, nullptr);
    if (peer_gone(taken.fd)) {
      ::close(taken.fd);
      peers_->remove(peer);
      continue;
    }
    tcp::socket socket(asio::make_strand(io_));
    error_code ec;
    socket.assign(tcp::v4(), taken.fd, ec);
    if (ec) {
      ::close(taken.fd);
      peers_->remove(peer);
      continue;
    }
    admit(std::move(socket), asio::ip::address_v4(peer));
  }
}

void HttpListener::admit(tcp::socket socket, const asio::ip::address_v4& peer) {
  get_logger()->debug("Async Connect Handle");
  if (counts_->open >= options_.max_sessions) {
    warn_full();
    // Room is made only at the cost of a connection that has shown nothing the handler lets on; when every open
    // one has, the newcomer is closed unanswered, so that idle peers cannot exhaust descriptors.
    if (!queue_->close_oldest()) {
      ++counts_->refused;
      reset_and_close(socket);
      peers_->remove(peer.to_uint());
      return;
    }
  }
  std::make_shared<HttpSession>(std::move(socket), peer, handler_, options_, counts_, refusals_, queue_, peers_)
      ->read_request();
}

void HttpListener::warn_full() {
  const auto now = Clock::now();
  if (last_full_warning_ != Clock::time_point{} && now - last_full_warning_ < std::chrono::seconds(1)) {
    return;
  }
  last_full_warning_ = now;
  get_logger()->warn("Http server at its limit of {} open connections: closing the oldest that showed no request it "
                     "lets on ({} closed, {} refused with none to close so far)",
                     options_.max_sessions, counts_->evicted, counts_->refused);
}

} // namespace ostrel::network
