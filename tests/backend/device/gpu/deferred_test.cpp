// Deferred recordings: life cycle, slots, futures, recorded transfers.
#include <chrono>
#include <thread>

#include "backend/device/excpt.h"
#include "backend/device/mip_map.h"
#include "backend/device/staging_texture.h"
#include "gpu_test_support.h"

namespace device_gpu_test {
namespace {

using namespace std::chrono_literals;
using DeferredTest = DeviceTest;
namespace px = utils::pixel;

// The cast is unchecked and relies on the device making DeferredContextImpl objects; the tests
// need its state() and recording calls.
std::shared_ptr<DeferredContextImpl> deferred(DeviceDX11& device) {
  return std::static_pointer_cast<DeferredContextImpl>(device.create_deferred_context());
}

// An exception of another type gives a fixed text instead of escaping, so a comparison with the
// expected message fails on a wrong type as well as on a wrong text.
template <class E> std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (...) {
    return "other exception";
  }
  return "no exception";
}

// The state goes 3 when new, 0 while recording, 2 once ended and 1 after submit(). The table then
// takes fresh contexts through wrong orders of the same calls.
TEST_F(DeferredTest, LifeCycleAndItsMisuses) {
  auto c = deferred(*device);
  EXPECT_EQ(c->state(), 3);
  c->begin();
  EXPECT_EQ(c->state(), 0);
  c->end();
  EXPECT_EQ(c->state(), 2);
  c->submit().get();
  EXPECT_EQ(c->state(), 1);

  using Config = excpt::InvalidConfigError;
  struct Case {
    std::function<void(DeferredContextImpl&)> steps;
    std::string message;
  };
  // The last call in each row is the one that must throw. In the fourth row, get() lets the first
  // submission finish, so the second submit meets an executed recording (Check 1), while a context
  // that was never begun gives Check 2.
  const Case cases[] = {
      {[](auto& x) { x.begin(), x.begin(); }, "Def Context Begin Already Called"},
      {[](auto& x) { x.begin(), x.end(), x.end(); }, "Def Context End Check"},
      {[](auto& x) { x.end(); }, "Def Context End Check 2"},
      {[](auto& x) { x.begin(), x.end(), x.submit().get(), x.submit(); }, "Def Context Submit Check 1"},
      {[](auto& x) { x.submit(); }, "Def Context Submit Check 2"},
      {[](auto& x) { x.submit_with_callback([] {}); }, "Def Context Submit Callback Check 2"},
  };
  for (const Case& k : cases) {
    auto x = deferred(*device);
    EXPECT_EQ(error_of<Config>([&] { k.steps(*x); }), k.message);
  }
  // Some rows throw after begin(), while they hold a slot. Their contexts are destroyed with the
  // loop pass, and `c` has executed, so every slot must be back although `c` is still alive.
  EXPECT_EQ(device->slots.free(), device->slots.max());
}

// Submitting a recording that was never ended is refused; ending it then works.
TEST_F(DeferredTest, SubmitWithoutEndIsRefused) {
  auto c = deferred(*device);
  c->begin();
  // The text is the same as for a context that was never begun, but the type is InvalidFlowError
  // instead of InvalidConfigError. The refusal leaves the recording open, which is why end() still
  // works below.
  EXPECT_EQ(error_of<excpt::InvalidFlowError>([&] { c->submit(); }), "Def Context Submit Check 2");
  EXPECT_THROW(c->submit_with_callback([] {}), excpt::InvalidFlowError);
  c->end();
  EXPECT_NO_THROW(c->submit().get());
}

TEST_F(DeferredTest, CallbackRunsAfterExecutionAndStateStays) {
  auto c = deferred(*device);
  c->begin();
  c->end();
  std::promise<std::thread::id> ran;
  // The callback holds `ran` by reference, which is sound because the test waits for the value
  // before leaving. Unlike submit(), this path leaves the state at 2.
  c->submit_with_callback([&ran] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
  EXPECT_EQ(c->state(), 2);
}

// With one slot, a begun recording that is dropped (for instance by a pass
// that threw) gives its slot back, so the next begin does not hang.
TEST(DeferredSlots, DroppedRecordingGivesItsSlotBack) {
  // The argument is a thread count, not a slot count: two threads give one slot.
  DeviceDX11 device(2);
  ASSERT_EQ(device.slots.max(), 1u);
  // Each context goes out of scope at the end of its pass. If the slot stayed taken, the second
  // begin() would wait for good.
  for (int i = 0; i < 3; ++i) {
    auto c = deferred(device);
    c->begin();
    EXPECT_EQ(device.slots.free(), 0u);
  }
  EXPECT_EQ(device.slots.free(), 1u);
  auto begun_and_ended = deferred(device);
  begun_and_ended->begin();
  begun_and_ended->end();
  // Ended but never submitted, this recording will not execute, so its destruction has to return
  // the slot.
  begun_and_ended.reset();
  auto next = deferred(device);
  // begin() runs on another thread so that its wait can be timed. The future is declared after
  // `next`, so its destructor joins the thread before that context goes.
  auto started = std::async(std::launch::async, [&] { next->begin(); });
  ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
}

TEST(DeferredSlots, SecondBeginWaitsForFirstExecution) {
  DeviceDX11 device(2);
  auto first = deferred(device);
  first->begin();
  std::atomic<bool> second_begun{false};
  auto second = deferred(device);
  // With the single slot held by `first`, this begin() has to block. The future comes after
  // `second` and the flag, so both outlive the thread that uses them.
  auto waiter = std::async(std::launch::async, [&] {
    second->begin();
    second_begun = true;
  });
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
  EXPECT_FALSE(second_begun.load());
  first->end();
  // Ending alone does not free the slot; waiting for the execution does, and the blocked begin()
  // can then go on.
  first->submit().get();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(second_begun.load());
}

TEST_F(DeferredTest, CopyFutureIsPendingUntilExecuted) {
  auto a = ctx->create_texture("a", texture_desc(8, 8), false);
  auto b = ctx->create_texture("b", texture_desc(8, 8), false);
  ctx->update_texture(a, pattern(8, 8));
  auto c = deferred(*device);
  c->begin();
  std::future<bool> copied = c->copy_image_view(a->views[0], b->views[0]);
  c->end();
  // end() closes the recording but runs nothing, so the future cannot be ready before submit(),
  // however long the wait.
  EXPECT_EQ(copied.wait_for(50ms), std::future_status::timeout);
  c->submit().get();
  EXPECT_TRUE(copied.get());
  EXPECT_EQ(ctx->read_image_view(b->views[0]).at(0)->data, pattern(8, 8).data);
}

// The job that runs a read only records the copy: the map, which waits for the GPU, is left to whoever takes the
// images, so the job pool never stands waiting for the GPU (and holding every later job) on a read's behalf. Once
// read, the staging texture goes back to the device's pool, so the next read of that layout reuses it instead of
// touching fresh memory: the pooled texture still holds what was read.
TEST_F(DeferredTest, ReadIsMappedWhenTakenAndItsStagingTextureReused) {
  auto texture = ctx->create_texture("t", texture_desc(8, 8), false);
  ctx->update_texture(texture, pattern(8, 8));
  auto c = deferred(*device);
  c->begin();
  std::future<ImageList> read = c->read_image_view(texture->views[0]);
  c->end();
  c->submit().get();
  // wait_for does not start a deferred function; it just reports it. The get() below runs the map
  // on this thread.
  EXPECT_EQ(read.wait_for(0ms), std::future_status::deferred) << "the job ran; the map waits for the taker";
  const ImageList images = read.get();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->data, pattern(8, 8).data);
  const auto native = device->textures.native(texture->id);
  // This has to come after read.get(), since the staging texture returns to the pool once it has
  // been read. Taking one with the same description then yields the used texture, and its old
  // contents prove that.
  const auto pooled = device->staging.take(describe_texture(native.get()), false);
  EXPECT_EQ(StagingReader(pooled, device->native_device()).read_all(0).at(0).data, pattern(8, 8).data)
      << "the pool gives the read's own staging texture";
}

// The upload of an image of a new size lands in the re-created texture.
TEST_F(DeferredTest, ResizedUploadLandsInNewTexture) {
  auto texture = ctx->create_texture("t", texture_desc(64, 64), false);
  const utils::Image image = pattern(40, 24);
  auto c = deferred(*device);
  c->begin();
  c->update_texture(texture, image);
  c->end();
  c->submit().get();
  // The caller's Texture object is updated in place, so its views have to be read again after the
  // upload instead of being kept from before.
  EXPECT_EQ(texture->views[0].meta.size, (utils::ImgSize{40, 24}));
  const auto back = ctx->read_image_view(texture->views[0]);
  EXPECT_EQ(back.at(0)->data, image.data);
  // Halving 40 by 24 three times gives 5 by 3. Reading that level shows that the smaller levels
  // were rebuilt from the new image, not just level 0.
  const auto level3 = ctx->read_image_view(texture->views[3]);
  EXPECT_EQ(level3.at(0)->data, mip_image(image, 3).data);
}

TEST_F(DeferredTest, ReadsGiveOneImagePerSlice) {
  auto flat = ctx->create_texture("f", texture_desc(8, 4), false);
  ctx->update_texture(flat, pattern(8, 4));
  auto cube = ctx->create_texture("c", texture_desc(8, 8, px::rgba8, false, texture::target_type::cube_map), false);
  std::vector<utils::Image> faces;
  for (unsigned k = 0; k < 6; ++k) {
    // The third argument differs per face, from 0 to 150 in steps of 30, so that swapped or
    // repeated faces show up in the comparison.
    faces.push_back(pattern(8, 8, 30 * k));
  }
  auto c = deferred(*device);
  c->begin();
  c->update_cube_texture(cube, faces);
  // Both reads are recorded after the cube upload in the same recording. They see its result
  // because the operations run in recorded order.
  auto flat_read = c->read_image_view(flat->views[0]);
  auto cube_read = c->read_image_view(cube->views[0]);
  c->end();
  c->submit().get();
  const ImageList flat_images = flat_read.get();
  ASSERT_EQ(flat_images.size(), 1u);
  EXPECT_EQ(flat_images[0]->data, pattern(8, 4).data);
  const ImageList cube_images = cube_read.get();
  ASSERT_EQ(cube_images.size(), 6u);
  for (unsigned k = 0; k < 6; ++k) {
    EXPECT_EQ(cube_images[k]->data, faces[k].data) << k;
  }
}

TEST_F(DeferredTest, RecordedOperationErrors) {
  auto flat = ctx->create_texture("f", texture_desc(8, 8), false);
  auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  auto c = deferred(*device);
  // These errors are raised while recording, not when the job runs, and they do not spoil the
  // recording: the valid index update below still goes through it.
  c->begin();
  EXPECT_THROW(c->update_texture(nullptr, pattern(8, 8)), excpt::InvalidConfigError);
  EXPECT_EQ(error_of<excpt::InvalidConfigError>([&] { c->update_cube_texture(flat, {}); }),
            "Texture " + std::to_string(flat->id) + " not CubeMap 2D Texture");
  EXPECT_THROW(c->set_uniform(1), excpt::InvalidFlowError);
  EXPECT_THROW(c->read_attribute(mesh->id, {}, 0, 4, 8, 0), std::runtime_error);
  EXPECT_THROW(c->read_sub_texture(flat->views[0], {}, 1, 1, 1), std::runtime_error);
  // The list is empty, so the refusal cannot come from its contents: five indices of 4 bytes, 20
  // bytes a row, match no point type.
  const std::vector<std::array<std::uint32_t, 5>> five;
  EXPECT_EQ(error_of<excpt::InvalidConfigError>([&] { c->update_indices(mesh->id, five, 4, 20); }),
            "Point Type not handled");
  const std::vector<std::array<std::uint32_t, 3>> tris = {{0, 1, 2}};
  c->update_indices(mesh->id, tris, 4, 12);
  // The stride, three indices of 4 bytes, is known as soon as the update is recorded. The index
  // data itself is read back after the execution.
  EXPECT_EQ(device->meshes.entry(mesh->id).index_stride, 12u);
  c->end();
  c->submit().get();
  std::vector<std::array<std::uint32_t, 3>> back;
  ctx->read_indices(mesh->id, &back, 4, 12);
  EXPECT_EQ(back, tris);
}

} // namespace
} // namespace device_gpu_test
