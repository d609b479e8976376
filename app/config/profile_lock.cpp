/*
 * Guards a profile folder with a non-blocking exclusive `flock` on a file inside it. The lock
 * belongs to the open descriptor, which the returned object keeps until its destructor closes it;
 * the file and the id in it stay behind, so the file's presence alone means nothing.
 */
#include "app/config/profile_lock.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/logger.h"

namespace ostrel::kelvo {

namespace {

// The process id the holder wrote, or nothing readable.
std::string holder_of(int fd) {
  // One byte stays zero, so at most 31 are read. "4321\n" gives "4321"; an empty file or one with
  // other characters gives "unknown".
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
  std::string id(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) {
    id.pop_back();
  }
  return id.find_first_not_of("0123456789") == std::string::npos && !id.empty() ? id : std::string("unknown");
}

} // namespace

std::unique_ptr<ProfileLock> ProfileLock::take(const std::string& folder) {
  const std::string path = folder + "/.lock";
  // Close-on-exec keeps programs started later from inheriting the descriptor and holding the lock
  // on. A ".lock" that is a symbolic link fails to open.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    utils::get_logger()->warn("Profile {} not locked: cannot open {}: {}", folder, path, std::strerror(errno));
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, since later calls may overwrite `errno`.
    const int cause = errno;
    if (cause == EWOULDBLOCK) {
      const std::string holder = holder_of(fd);
      ::close(fd);
      throw std::runtime_error(fmt::format(
          "Another Kelvo Editor (process {}) is using the profile {}: close it first, or start this one with a "
          "profile of its own (XDG_CONFIG_HOME set to another folder)",
          holder, folder));
    }
    utils::get_logger()->warn("Profile {} not locked: {}", folder, std::strerror(cause));
    ::close(fd);
    return nullptr;
  }
  const std::string id = std::to_string(::getpid()) + "\n";
  // Written only once the lock is held. Without truncation, "4321\n" over "123456\n" would leave
  // "4321\n6\n", which reads as "unknown". A failure here costs only the id, not the lock.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
    utils::get_logger()->warn("Profile lock {} holds no process id: {}", path, std::strerror(errno));
  }
  return std::unique_ptr<ProfileLock>(new ProfileLock(fd));
}

ProfileLock::~ProfileLock() { ::close(fd_); }

} // namespace ostrel::kelvo
