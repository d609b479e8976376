#pragma once
// File permissions met as any user meets them, for tests of what a read-only folder does.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {

// While it lives, the calling thread meets file permissions as any user does, also when the tests run as root:
// the capabilities that pass them by leave its effective set.
class PermissionsHeld {
public:
  PermissionsHeld() {
    ::syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      lowered[capability / 32].effective &= ~(1u << (capability % 32));
    }
    ::syscall(SYS_capset, &header_, lowered);
  }
  ~PermissionsHeld() { ::syscall(SYS_capset, &header_, saved_); }
  PermissionsHeld(const PermissionsHeld&) = delete;
  PermissionsHeld& operator=(const PermissionsHeld&) = delete;

private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

} // namespace test_support
