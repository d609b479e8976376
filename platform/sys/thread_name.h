#pragma once
// Names the calling thread as debuggers, `top -H` and /proc/<pid>/task/*/comm
// show it. The kernel keeps at most 15 bytes; a longer name is cut there (at a
// whole UTF-8 character).

#include <string>
#include <string_view>

namespace ostrel::platform {

constexpr std::size_t kThreadNameLimit = 15;

// Call at the top of every thread body the program starts. Never throws; a
// name the kernel refuses leaves the old one.
void set_current_thread_name(std::string_view name) noexcept;

// The calling thread's name, as the kernel holds it.
std::string current_thread_name();

} // namespace ostrel::platform
