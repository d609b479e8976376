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
#include <iterator>
#include <string_view>
#include <unordered_map>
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
// Connections admitted per turn of the owner's loop, so that one turn never holds its slice for long.
constexpr std::size_t take_batch = 128;

// Connections accepted between two looks at what the others sent: peers that reopen at once would otherwise keep
// the thread accepting, and the headers of the connections it holds (the phone's) unread.
constexpr int accept_batch = 64;

// Bytes of a header the accepting thread reads at most: the parser refuses a header past its limit before that,
// and the session answers it (431) from these.
constexpr std::size_t header_read_limit = request_header_limit + 4;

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

std::uint32_t peer_of(const sockaddr_in& from) { return ntohl(from.sin_addr.s_addr); }
} // namespace

HttpListener::HttpListener(asio::io_context& io, int port, std::shared_ptr<IHttpRequestHandler> handler,
                           const ServerOptions& options)
    : io_(io), work_(asio::make_work_guard(io)), acceptor_(io), handler_(std::move(handler)), options_(options),
      header_deadline_(std::min(options.header_timeout, options.read_timeout)),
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
  events_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event wake_up{};
  wake_up.events = EPOLLIN;
  wake_up.data.fd = wake_fd_;
  epoll_event listening{};
  listening.events = EPOLLIN;
  listening.data.fd = acceptor_.native_handle();
  if (events_fd_ < 0 || ::epoll_ctl(events_fd_, EPOLL_CTL_ADD, wake_fd_, &wake_up) != 0 ||
      ::epoll_ctl(events_fd_, EPOLL_CTL_ADD, listening.data.fd, &listening) != 0) {
    const error_code failed(errno, boost::system::system_category());
    if (events_fd_ >= 0) {
      ::close(events_fd_);
    }
    ::close(wake_fd_);
    throw system_error(failed, "open");
  }
  port_ = acceptor_.local_endpoint().port();
}

HttpListener::~HttpListener() {
  stop();
  ::close(events_fd_);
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
  for (const auto& taken : reading_) {
    ::close(taken.fd);
  }
  reading_.clear();
  std::lock_guard lock(mutex_);
  for (const auto& taken : waiting_) {
    ::close(taken.fd);
  }
  waiting_.clear();
  work_.reset();
}

SessionCounts HttpListener::counts() const {
  SessionCounts counts = *counts_;
  counts.open += held_;
  counts.evicted += evicted_reading_;
  counts.timed_out += timed_out_reading_;
  return counts;
}

void HttpListener::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
}

void HttpListener::accept_loop() {
  const int listen_fd = acceptor_.native_handle();
  epoll_event events[256];
  while (!stopping_) {
    int timeout = close_late();
    // While the owner's line is full, the kernel's queue holds the newcomers; out of descriptors, the listening
    // socket (still readable) is looked at again a little later, not at once.
    bool listen = false;
    {
      std::lock_guard lock(mutex_);
      listen = waiting_.size() < options_.max_sessions;
    }
    if (out_of_descriptors_) {
      const auto back_off = std::chrono::milliseconds(10) - (Clock::now() - out_of_descriptors_since_);
      out_of_descriptors_ = back_off > Clock::duration::zero();
      if (out_of_descriptors_) {
        listen = false;
        const auto ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(back_off).count());
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
      }
    }
    if (listen != listening_) {
      epoll_event listening{};
      listening.events = listen ? static_cast<std::uint32_t>(EPOLLIN) : 0U;
      listening.data.fd = listen_fd;
      ::epoll_ctl(events_fd_, EPOLL_CTL_MOD, listen_fd, &listening);
      listening_ = listen;
    }
    const int n = ::epoll_wait(events_fd_, events, 256, timeout);
    bool acceptable = false;
    bool tell_owner = false;
    // Only the connection of an event is closed or handed over while the events are gone through, so no number
    // met here is a newer connection's.
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_fd_) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wake_fd_, &count, sizeof count);
      } else if (fd == listen_fd) {
        acceptable = true;
      } else if (const auto found = by_fd_.find(fd); found != by_fd_.end()) {
        tell_owner = !read_header(found->second) || tell_owner;
      }
    }
    if (stopping_) {
      break;
    }
    if (acceptable) {
      tell_owner = accept_ready() || tell_owner;
    }
    if (tell_owner) {
      ask_owner();
    }
  }
}

bool HttpListener::accept_ready() {
  const int listen_fd = acceptor_.native_handle();
  const std::size_t bound = std::max<std::size_t>(options_.max_sessions, 1);
  bool tell_owner = false;
  for (int accepted = 0; accepted < accept_batch; ++accepted) {
    {
      std::lock_guard lock(mutex_);
      if (waiting_.size() >= options_.max_sessions) {
        break;
      }
    }
    Taken next{};
    socklen_t length = sizeof next.from;
    next.fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&next.from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (next.fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        out_of_descriptors_ = true;
        const auto now = Clock::now();
        out_of_descriptors_since_ = now;
        if (now - last_descriptor_warning_ >= std::chrono::seconds(1)) {
          last_descriptor_warning_ = now;
          get_logger()->warn("Http server cannot accept a connection: {}", std::strerror(errno));
        }
      }
      break;
    }
    if (!peers_->try_add(peer_of(next.from))) {
      // One peer holding many connections (trickling its headers) must leave room for the phone. A reset rather
      // than a close: nothing to say to it, and nothing left behind for the kernel to wind down.
      reset_and_close(next.fd);
      tell_owner = true;
      continue;
    }
    ++held_;
    next.accepted = Clock::now();
    epoll_event watch{};
    watch.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    watch.data.fd = next.fd;
    ::epoll_ctl(events_fd_, EPOLL_CTL_ADD, next.fd, &watch);
    const int fd = next.fd;
    reading_.push_back(std::move(next));
    by_fd_.emplace(fd, std::prev(reading_.end()));
    // A header already in is handed over now, and a peer already gone costs nothing: neither takes a place.
    if (!read_header(std::prev(reading_.end()))) {
      tell_owner = true;
      continue;
    }
    if (reading_.size() > bound) {
      // Full of headers still coming: the oldest makes room, so a newcomer (the phone) is always read.
      close_reading(reading_.begin(), true);
      ++evicted_reading_;
      tell_owner = true;
    }
  }
  return tell_owner;
}

bool HttpListener::read_header(std::list<Taken>::iterator taken) {
  static thread_local char chunk[header_read_limit];
  auto& bytes = taken->bytes;
  while (bytes.size() < header_read_limit) {
    const auto n = ::recv(taken->fd, chunk, header_read_limit - bytes.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    }
    if (n <= 0) {
      // Gone before its header was whole: nothing to answer.
      close_reading(taken, false);
      return false;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (header_ready(bytes)) {
      break;
    }
  }
  ::epoll_ctl(events_fd_, EPOLL_CTL_DEL, taken->fd, nullptr);
  by_fd_.erase(taken->fd);
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(*taken));
  }
  reading_.erase(taken);
  return false;
}

int HttpListener::close_late() {
  const auto now = Clock::now();
  while (!reading_.empty() && reading_.front().accepted + header_deadline_ <= now) {
    close_reading(reading_.begin(), false);
    ++timed_out_reading_;
  }
  if (reading_.empty()) {
    return -1;
  }
  const auto due = reading_.front().accepted + header_deadline_ - now;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due).count());
}

void HttpListener::close_reading(std::list<Taken>::iterator taken, bool reset) {
  by_fd_.erase(taken->fd);
  if (reset) {
    reset_and_close(taken->fd);
  } else {
    ::close(taken->fd);
  }
  peers_->remove(peer_of(taken->from));
  --held_;
  reading_.erase(taken);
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
  if (const auto evicted = evicted_reading_.load(); evicted != evicted_warned_) {
    evicted_warned_ = evicted;
    warn_full();
  }
  std::vector<Taken> batch;
  bool was_full = false;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    was_full = waiting_.size() >= options_.max_sessions;
    const auto n = std::min(waiting_.size(), take_batch);
    batch.reserve(n);
    std::move(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n), std::back_inserter(batch));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    more = !waiting_.empty();
    take_posted_ = more;
  }
  if (was_full) {
    wake(); // the accepting thread waits for room in the line
  }
  if (more) {
    asio::post(io_, [self = shared_from_this()] { self->take_waiting(); });
  }
  for (auto& taken : batch) {
    admit(std::move(taken));
    --held_;
  }
}

void HttpListener::admit(Taken taken) {
  get_logger()->debug("Async Connect Handle");
  const auto peer = peer_of(taken.from);
  tcp::socket socket(asio::make_strand(io_));
  error_code ec;
  socket.assign(tcp::v4(), taken.fd, ec);
  if (ec) {
    ::close(taken.fd);
    peers_->remove(peer);
    return;
  }
  if (counts_->open >= options_.max_sessions) {
    warn_full();
    // Room is made only at the cost of a connection that has shown nothing the handler lets on; when every open
    // one has, the newcomer is closed unanswered, so that idle peers cannot exhaust descriptors.
    if (!queue_->close_oldest()) {
      ++counts_->refused;
      reset_and_close(socket);
      peers_->remove(peer);
      return;
    }
  }
  std::make_shared<HttpSession>(std::move(socket), asio::ip::address_v4(peer), handler_, options_, counts_, refusals_,
                                queue_, peers_, taken.accepted, std::move(taken.bytes))
      ->read_request();
}

void HttpListener::warn_full() {
  const auto now = Clock::now();
  if (last_full_warning_ != Clock::time_point{} && now - last_full_warning_ < std::chrono::seconds(1)) {
    return;
  }
  last_full_warning_ = now;
  const auto counted = counts();
  get_logger()->warn("Http server at its limit of {} open connections: closing the oldest that showed no request it "
                     "lets on ({} closed, {} refused with none to close so far)",
                     options_.max_sessions, counted.evicted, counted.refused);
}

} // namespace ostrel::network
