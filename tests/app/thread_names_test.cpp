// Every thread the main subsystems start carries its name, as the kernel shows
// it in /proc/self/task/*/comm.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend/device/job_executor.h"
#include "media/task_scheduler.h"
#include "network/network_context.h"
#include "platform/capture/x11_window_watcher.h"
#include "platform/gpu/d3d11_device.h"
#include "platform/gpu/d3d11_device_context.h"
#include "platform/sys/thread_name.h"
#include "platform/window/x11_clipboard.h"

namespace ostrel {
namespace {

// Counts threads by the names the kernel reports for this process, so nothing depends on what a
// subsystem says about itself. Each case takes a count before it starts a subsystem, then polls
// until the expected number of extra threads has appeared or the time is up. The last test sets
// names directly and reads them back to check how long ones are shortened. A thread may end
// between the directory listing and the read of its file; it is then left out of the list.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) {
      names.push_back(name);
    }
  }
  return names;
}

// Matches whole names and counts repeats, so three workers sharing one name count as three.
std::size_t count_named(const std::string& name) {
  const auto names = thread_names();
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// Waits for a thread that names itself at the top of its body; bounded, so a
// missing name fails instead of hanging.
std::size_t wait_for_named(const std::string& name, std::size_t at_least) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::size_t n = count_named(name);
  while (n < at_least && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = count_named(name);
  }
  // On a timeout this is the last count seen, below `at_least`, so the caller's comparison fails
  // with the real number.
  return n;
}

TEST(ThreadNames, EachSubsystemNamesTheThreadsItStarts) {
  using Holder = std::shared_ptr<void>;
  // `start` returns the running subsystem as a `shared_ptr<void>`. The pointer remembers the
  // deleter of the real type, so one table can hold unrelated classes and still destroy each
  // properly.
  struct Case {
    std::string name;
    std::size_t threads;
    std::function<Holder()> start;
  };
  const std::vector<Case> cases = {
      {"gpu executor", 1,
       [] {
         // The device pointer is itself put in a shared pointer to fit `Holder`. The local context
         // is released when the lambda returns; the device stays held until the case ends.
         auto device = std::make_shared<platform::com_ptr<platform::ID3D11Device>>();
         platform::com_ptr<platform::ID3D11DeviceContext> context;
         EXPECT_EQ(platform::D3D11CreateDevice(nullptr, platform::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                               platform::D3D11_SDK_VERSION, device->put(), nullptr, context.put()),
                   platform::S_OK);
         return Holder(device);
       }},
      {"job executor", 1, [] { return Holder(std::make_shared<backend::JobExecutor>()); }},
      {"media timer", 1, [] { return Holder(std::make_shared<media::TaskScheduler>(3)); }},
      {"media worker", 3, [] { return Holder(std::make_shared<media::TaskScheduler>(3)); }},
      {"network io", 1,
       [] {
         auto context = std::make_shared<network::client::NetworkContext>();
         context->start();
         return Holder(context);
       }},
      {"clipboard", 1, [] { return Holder(std::make_shared<platform::X11Clipboard>()); }},
      {"x11 watcher", 1, [] { return Holder(std::make_shared<platform::X11WindowWatcher>()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted first, because threads of the same name may already be running. With 0 before, the
    // media worker case waits for 3.
    const std::size_t before = count_named(c.name);
    Holder running = c.start();
    // The wait stops at "at least", but the comparison is exact, so a surplus thread seen by then
    // fails too.
    EXPECT_EQ(wait_for_named(c.name, before + c.threads), before + c.threads);
    running.reset();
  }
}

// Linux keeps 15 bytes of a thread name plus the terminator. The 16 bytes of "sixteen chars ab"
// therefore lose the last letter.
TEST(ThreadNames, LongNamesAreCutToTheKernelLimitOnACharacterBoundary) {
  struct Case {
    std::string given;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"short", "short"},
      {"exactly fifteen", "exactly fifteen"},
      {"sixteen chars ab", "sixteen chars a"},
      // A two-byte character across byte 15 goes whole.
      {"fourteen bytes\xc3\xa9", "fourteen bytes"},
  };
  // Runs on a thread of its own so that the test runner's thread keeps its name. The join comes
  // before `cases`, captured by reference, goes out of scope.
  std::thread([&] {
    for (const Case& c : cases) {
      platform::set_current_thread_name(c.given);
      EXPECT_EQ(platform::current_thread_name(), c.kept) << c.given;
    }
  }).join();
}

} // namespace
} // namespace ostrel
