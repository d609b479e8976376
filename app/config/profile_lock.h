#pragma once
// The one editor that writes a profile: a lock on ".lock" in the profile folder (the configuration folder), held
// for the process's life and let go by the system when it ends, however it ends. A second editor started with the
// same profile is refused at start, before it writes the log, the settings or a workspace of the first. Main thread.

#include <memory>
#include <string>

namespace ostrel::kelvo {

class ProfileLock {
public:
  // Takes the lock on `folder`/".lock", writing this process's id into it. Throws std::runtime_error "Another
  // Kelvo Editor (process {pid}) is using the profile {folder}: ..." when another process holds it. A lock that
  // cannot be taken for another reason (a file system without locks, a read-only profile) gives nothing: the
  // editor starts as it did without one.
  static std::unique_ptr<ProfileLock> take(const std::string& folder);

  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

private:
  explicit ProfileLock(int fd) : fd_(fd) {}
  int fd_;
};

} // namespace ostrel::kelvo
