// The device: slots, adapter choice, answers, executor drain, a second device.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "backend/device/adapter_choice.h"
#include "backend/device/check_hr.h"
#include "backend/device/device_removed_query.h"
#include "backend/device/i_surface_context.h"
#include "gpu_test_support.h"

namespace device_gpu_test {
namespace {

TEST(DeferredSlotCount, FollowsHardwareThreads) {
  // The pairs sit on both sides of each step: 2 and 3, 4 and 5, 8 and 9. Zero is what the standard
  // library reports for an unknown thread count, and it must still give one slot, or no recording
  // could begin.
  const std::pair<unsigned, std::uint64_t> cases[] = {{0, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {8, 4}, {9, 6}, {16, 6}};
  for (auto [threads, slots] : cases) {
    EXPECT_EQ(deferred_slot_count(threads), slots) << threads << " threads";
  }
}

TEST(AdapterChoice, PrefersVendorWithMostMemoryElseFirst) {
  struct Case {
    std::vector<AdapterCandidate> candidates;
    std::uint32_t chosen;
  };
  // Shifting by 30 turns GiB into bytes, so 2 becomes 2147483648. The preference is worked out
  // from the name, so the table tests the name match along with the order.
  auto c = [](const wchar_t* d, std::uint64_t gib, std::uint32_t index) {
    return AdapterCandidate{is_preferred_adapter(d), gib << 30, index, d};
  };
  // Memory counts among preferred vendors only: in the fourth row nobody is preferred, and index 0
  // wins with 1 GiB against 8. In the last row two AMD adapters tie at 4 GiB and the earlier one
  // is chosen.
  const Case cases[] = {
      {{c(L"NVIDIA GeForce", 2, 0), c(L"AMD Radeon", 8, 1)}, 1},
      {{c(L"llvmpipe", 1, 0), c(L"NVIDIA", 1, 1)}, 1},
      {{c(L"nvidia lower case", 16, 0), c(L"Intel", 1, 1)}, 0},
      {{c(L"Intel", 1, 0), c(L"Other", 8, 1)}, 0},
      {{c(L"llvmpipe", 0, 0), c(L"AMD a", 4, 1), c(L"AMD b", 4, 2)}, 1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(order_adapters(k.candidates).front().index, k.chosen);
  }
  EXPECT_TRUE(is_preferred_adapter(L"NVIDIA"));
  EXPECT_FALSE(is_preferred_adapter(L"Nvidia GeForce"));
}

TEST(Device, AnswersAndSlotsOnConstruction) {
  DeviceDX11 device(16);
  EXPECT_EQ(device.slots.max(), 6u);
  EXPECT_EQ(device.slots.free(), 6u);
  // This is true right after construction, before the test has posted a job, so it does not tell
  // whether posted work is waiting.
  EXPECT_TRUE(device.jobs_pending());
  EXPECT_EQ(device.api_minor_version(), 1u);
  EXPECT_EQ(device.api_info().version, 11);
  EXPECT_EQ(device.api_info().name, "Direct X");
}

TEST(Device, DestructionRunsQueuedJobs) {
  // The counter stands outside the block because jobs still write to it while the device's
  // destructor drains the queue.
  std::atomic<int> ran{0};
  {
    DeviceDX11 device(2);
    for (int i = 0; i < 20; ++i) {
      device.post_job([&ran] {
        // The short sleep makes it likely that many of the 20 jobs are still queued when the
        // device is destroyed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST(Device, JobsRunInPostingOrder) {
  DeviceDX11 device(4);
  // The vector has no lock: the jobs must run one after another, and the promise set by the last
  // one makes their writes visible to this thread.
  std::vector<int> order;
  std::promise<void> done;
  for (int i = 0; i < 50; ++i) {
    device.post_job([&order, i] { order.push_back(i); });
  }
  device.post_job([&done] { done.set_value(); });
  done.get_future().wait();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(order[i], i);
  }
}

// A frame covers the jobs posted before its end, even those still queued: it is not finished
// while one of them waits, and waiting for it returns once they have run on the GPU.
TEST(Device, AFrameFinishesOnlyAfterTheJobsPostedBeforeItsEnd) {
  DeviceDX11 device(4);
  EXPECT_EQ(device.completed_frame(), 0u);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> ran{false};
  // This job holds up the queue until `release` is set. Both frames below end behind it, and
  // end_frame() must return their numbers without waiting for it.
  device.post_job([released, &ran] {
    released.wait();
    ran = true;
  });
  const std::uint64_t first = device.end_frame();
  const std::uint64_t second = device.end_frame();
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  // Gives a frame counted too early the time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(device.completed_frame(), 0u);
  // The release has to come before wait_frame(), which would otherwise wait for a job that waits
  // for this thread.
  release.set_value();
  device.wait_frame(first);
  EXPECT_TRUE(ran.load());
  // The second frame may have completed by now as well, so the count can already be 2.
  EXPECT_GE(device.completed_frame(), first);
  device.wait_frame(second);
  EXPECT_EQ(device.completed_frame(), second);
  // Nothing to wait for: frame 0, and a frame not yet ended.
  device.wait_frame(0);
  // Frame 7 was never ended, so waiting for it must return at once instead of blocking.
  device.wait_frame(second + 5);
  EXPECT_EQ(device.completed_frame(), second);
}

TEST(Device, TheDebugFlagTurnsTheValidationLayerOn) {
  DeviceDX11 plain(2);
  EXPECT_FALSE(plain.debug_enabled());
  EXPECT_EQ(plain.debug_messages(), 0u);
  DeviceDX11 checked(2, DeviceOptions{true});
  // debug_enabled() tells whether the layer is really on, not whether it was asked for, so a
  // machine without it skips the rest.
  if (!checked.debug_enabled()) {
    GTEST_SKIP() << "the Vulkan validation layer is not installed";
  }
  EXPECT_EQ(checked.debug_messages(), 0u);
}

// The removal-reason check never reaches a device that is gone: once the
// newer of two devices is destroyed, no query is registered, and a failed
// check still throws cleanly.
TEST(Device, SecondDeviceLeavesNoDanglingRemovalQuery) {
  auto first = std::make_unique<DeviceDX11>();
  EXPECT_TRUE(query_device_removed_reason().has_value());
  {
    auto second = std::make_unique<DeviceDX11>();
    // The comparison needs an engaged optional holding S_OK: a query is registered, and the device
    // it asks is healthy.
    EXPECT_EQ(query_device_removed_reason(), platform::S_OK);
  }
  // The newer device took over the registration, and its end does not bring back the query of
  // `first`, although that device is still alive.
  EXPECT_FALSE(query_device_removed_reason().has_value());
  EXPECT_ANY_THROW(check_hr(platform::DXGI_ERROR_DEVICE_REMOVED));
  // The first device still works on its own.
  ImmediateContextImpl ctx(*first);
  auto texture = ctx.create_texture("t", texture_desc(4, 4), false);
  ctx.update_texture(texture, pattern(4, 4));
  EXPECT_EQ(ctx.read_image_view(texture->views[0]).at(0)->data, pattern(4, 4).data);
}

TEST(Device, SwapChainRefusesForeignSurface) {
  // Implements the whole interface with inert answers, so what is left to refuse is its type.
  struct Foreign : ISurfaceContext {
    void close() override {}
    std::uint32_t is_closed() const override { return 0; }
    void append_input_callbacks(const SurfaceInputcallbacks&) override {}
    std::uint32_t add_input_callbacks(const SurfaceInputcallbacks&) override { return 0; }
    void remove_input_callbacks(std::uint32_t) override {}
    void set_resize_callback(SurfaceResizeCallback) override {}
    void set_close_callback(std::function<bool()>) override {}
    SurfaceSize client_size() const override { return {}; }
    void set_fullscreen(bool) override {}
    bool is_fullscreen() const override { return false; }
    void set_borderless(bool) override {}
    bool is_borderless() const override { return false; }
    void notify_resize(const SurfaceSize&) override {}
    platform::HWND native_window() const override { return nullptr; }
  } foreign;
  // Stands before the device so that it captures from construction on.
  LogCapture log("device");
  DeviceDX11 device;
  EXPECT_FALSE(device.create_swap_chain(&foreign));
  EXPECT_TRUE(log.contains("Surface Context Not Dx11 Derived"));
}

} // namespace
} // namespace device_gpu_test
