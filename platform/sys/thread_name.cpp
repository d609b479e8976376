/*
 * Passes thread names to and from pthreads, cutting an overlong name first, because
 * pthread_setname_np rejects one instead of shortening it.
 */
#include "platform/sys/thread_name.h"

#include <array>

#include <pthread.h>

namespace ostrel::platform {

void set_current_thread_name(std::string_view name) noexcept {
  std::size_t length = name.size() < kThreadNameLimit ? name.size() : kThreadNameLimit;
  // Cutting inside a multi-byte character would leave an invalid name.
  if (length < name.size()) {
    // name[length] is the first byte dropped. With 14 ASCII letters and a two-byte é, byte 15 is a
    // continuation, so length falls to 14.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
      --length;
    }
  }
  std::array<char, kThreadNameLimit + 1> text{};
  name.copy(text.data(), length);
  pthread_setname_np(pthread_self(), text.data());
}

std::string current_thread_name() {
  std::array<char, kThreadNameLimit + 1> text{};
  if (pthread_getname_np(pthread_self(), text.data(), text.size()) != 0) {
    return {};
  }
  return text.data();
}

} // namespace ostrel::platform
