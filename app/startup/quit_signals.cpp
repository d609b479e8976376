#include "app/startup/quit_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/logger.h"
#include "platform/sys/thread_name.h"

namespace ostrel::kelvo {
namespace {

constexpr int watched[] = {SIGINT, SIGTERM};
// The live object's pipe, written by the handler; -1 when none lives.
std::atomic<int> signal_pipe{-1};
struct sigaction previous[std::size(watched)];

// Only async-signal-safe calls here: the number goes down the pipe, errno is kept.
extern "C" void on_quit_signal(int number) {
  const int saved = errno;
  if (const int fd = signal_pipe.load(); fd >= 0) {
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> on_quit) : on_quit_(std::move(on_quit)) {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) {
    throw system_error("Cannot make the quit-signal pipe");
  }
  // The handler must never block, even on a full pipe.
  ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
  int none = -1;
  if (!signal_pipe.compare_exchange_strong(none, pipe_[1])) {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    throw std::runtime_error("Quit signals are watched already");
  }
  watcher_ = std::thread([this] { watch(); });
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep other threads unaware; the reset lets a second signal end a program that hangs.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(watched); ++i) {
    sigaction(watched[i], &action, &previous[i]);
  }
}

QuitSignals::~QuitSignals() {
  for (std::size_t i = 0; i < std::size(watched); ++i) {
    sigaction(watched[i], &previous[i], nullptr);
  }
  signal_pipe = -1;
  const unsigned char stop = 0;
  while (::write(pipe_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void QuitSignals::watch() {
  platform::set_current_thread_name("quit signals");
  while (true) {
    unsigned char number = 0;
    const ssize_t n = ::read(pipe_[0], &number, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0 || number == 0) {
      return;
    }
    // Nothing may leave this thread: an escaping exception would end the program.
    try {
      on_quit_(number);
    } catch (const std::exception& e) {
      utils::get_logger()->error("Quit signal not handled: {}", e.what());
    }
  }
}

} // namespace ostrel::kelvo
