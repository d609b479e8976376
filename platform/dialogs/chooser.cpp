/*
 * Implements the cancel signal as an eventfd counter that is written but not read back, so it
 * stays readable for each poller, and splits a semicolon list into trimmed patterns.
 */
#include "platform/dialogs/chooser.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ostrel::platform::dialogs {

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0)
    throw std::system_error(errno, std::generic_category(), "eventfd");
}

CancelSignal::~CancelSignal() { ::close(fd_); }

void CancelSignal::raise() {
  const std::uint64_t one = 1;
  // The counter only grows; a full counter is still readable, so a failed
  // write cannot lose the signal.
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

bool CancelSignal::raised() const {
  // The zero timeout makes this a look, not a wait, and polling leaves the counter as it was.
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

std::vector<std::string> split_patterns(std::string_view spec) {
  std::vector<std::string> out;
  while (!spec.empty()) {
    const auto end = spec.find(';');
    auto part = spec.substr(0, end);
    while (!part.empty() && part.front() == ' ')
      part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ')
      part.remove_suffix(1);
    // Empty parts are skipped: "*.htm; ;*.html;" gives two patterns, and a spec of blanks gives an
    // empty list.
    if (!part.empty())
      out.emplace_back(part);
    if (end == std::string_view::npos)
      break;
    spec.remove_prefix(end + 1);
  }
  return out;
}

} // namespace ostrel::platform::dialogs
