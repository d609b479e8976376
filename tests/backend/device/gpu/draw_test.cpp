// Drawing on deferred contexts: descriptor sets by register, constant
// buffers, depth snapshots, and the draw recorder's ranges and rebinding.
#include <cstring>

#include "backend/device/creation_helpers.h"
#include "backend/device/descriptor_impl.h"
#include "backend/device/excpt.h"
#include "backend/device/pixel_formats.h"
#include "gpu_test_support.h"
#include "ps_const_spv.h"
#include "ps_depth_spv.h"
#include "ps_sparse_spv.h"

namespace device_gpu_test {
namespace {

using DrawTest = DeviceTest;
namespace px = utils::pixel;

// Taking the array by reference keeps its length, so the view covers all 16 bytes. It owns
// nothing, so the array has to outlive its use.
std::span<const std::byte> bytes_of(const float (&v)[4]) { return std::as_bytes(std::span(v)); }

TEST_F(DrawTest, ConstantColourReachesTarget) {
  auto target = ctx->create_texture("rt", texture_desc(16, 16), false);
  auto pipeline = make_pipeline(ps_const_spv, ps_const_spv_size, 16, 16);
  auto mesh = make_quad();
  auto set = ctx->create_descriptor_set();
  set->set_stages({1});
  const float red[4] = {1, 0, 0, 1};
  set->set_buffer(0, bytes_of(red));
  draw_into(target, pipeline, mesh, set);
  // The returned list is a temporary, so the image is moved out of it before it is destroyed at
  // the end of the statement.
  const auto image = std::move(ctx->read_image_view(target->views[0]).at(0));
  const unsigned char expected[4] = {255, 0, 0, 255};
  EXPECT_EQ(std::memcmp(pixel_at(*image, 8, 8), expected, 4), 0);
  // A corner is checked as well as the middle, to show that the quad covers the whole target.
  EXPECT_EQ(std::memcmp(pixel_at(*image, 0, 15), expected, 4), 0);
}

// Texture at t2 and sampler at s1 with other bindings below them: each is
// bound at its own register, so the program sees exactly those.
TEST_F(DrawTest, SparseSlotsBindAtTheirOwnRegisters) {
  auto target = ctx->create_texture("rt", texture_desc(16, 16), false);
  auto decoy = ctx->create_texture("decoy", texture_desc(16, 16), false);
  auto wanted = ctx->create_texture("wanted", texture_desc(16, 16), false);
  utils::Image green({16, 16}, px::rgba8);
  // A texel has four bytes, so offsets 1 and 3 are its green and alpha.
  for (std::size_t i = 0; i < green.data.size(); i += 4) {
    green.data[i + 1] = 255;
    green.data[i + 3] = 255;
  }
  ctx->update_texture(wanted, green);
  ctx->update_texture(decoy, pattern(16, 16));
  SamplerDesc point;
  point.mag_filter = point.min_filter = 0;
  auto sampler = ctx->create_sampler(point);
  auto set = ctx->create_descriptor_set();
  set->set_stages({1});
  // Registers t1 and s0 stay empty on purpose. If bindings were packed in order, `wanted` would
  // land at t1 and the program would miss it at t2.
  set->set_texture(0u, decoy);
  set->set_texture(2u, wanted);
  set->set_sampler(1, sampler);
  auto pipeline = make_pipeline(ps_sparse_spv, ps_sparse_spv_size, 16, 16);
  draw_into(target, pipeline, make_quad(), set);
  const auto image = std::move(ctx->read_image_view(target->views[0]).at(0));
  // Target and texture are both 16 by 16, so pixels and texels line up and the images can be
  // compared byte for byte.
  EXPECT_EQ(image->data, green.data);
}

TEST_F(DrawTest, ConstantBufferCapacitiesRoundTo16) {
  auto set = std::static_pointer_cast<DescriptorImpl>(ctx->create_descriptor_set());
  const std::byte data[40] = {};
  // The order matters, since all three writes go to one register: 20 bytes round up to 32, 40
  // bytes outgrow that and need 48, and 8 bytes fit, so the buffer keeps its 48. Direct3D 11
  // requires constant buffer sizes to be multiples of 16.
  const std::pair<std::size_t, std::uint64_t> writes[] = {{20, 32}, {40, 48}, {8, 48}};
  for (auto [n, capacity] : writes) {
    set->set_buffer(3, std::span(data, n));
    EXPECT_EQ(set->constant_buffers().at(3).capacity, capacity);
    EXPECT_EQ(set->constant_buffers().at(3).buffer->desc().ByteWidth, capacity);
  }
}

// Depth textures are sampled through a copy in a colour format of the same
// texel size, for every depth format.
TEST_F(DrawTest, DepthSnapshotsForEveryDepthFormat) {
  for (const px::Format* format : {&px::depth16, &px::depth32f, &px::depth24_stencil8, &px::depth32f_stencil8}) {
    auto depth = ctx->create_texture("d", texture_desc(8, 8, *format), false);
    auto set = ctx->create_descriptor_set();
    // The snapshot is made within set_texture, so no draw is needed to find a depth format that
    // cannot be copied.
    EXPECT_NO_THROW(set->set_texture(0u, depth)) << format->bytes_per_block;
  }
  EXPECT_EQ(depth_snapshot_format(platform::DXGI_FORMAT_D32_FLOAT).view, platform::DXGI_FORMAT_R32_FLOAT);
  auto set = ctx->create_descriptor_set();
  LogCapture log("device");
  {
    auto gone = ctx->create_texture("gone", texture_desc(4, 4), false);
    // The id is saved first because the pointer is null after reset(), and the test needs the
    // number of a texture that no longer exists.
    const std::uint32_t id = gone->id;
    gone.reset();
    // A freed id is warned about, like an unknown one, and the set goes on.
    EXPECT_NO_THROW(set->set_texture(0, id));
    EXPECT_TRUE(log.contains(fmt::format("Texture id {} not Found in Descriptor Set", id)));
    EXPECT_NO_THROW(set->set_texture(0, 987654u));
  }
}

// The snapshot shows the depth at set_texture time, whatever the depth format.
TEST_F(DrawTest, DepthSnapshotIsSampledAsDepth) {
  for (const px::Format* format : {&px::depth16, &px::depth32f, &px::depth24_stencil8}) {
    auto depth = ctx->create_texture("d", texture_desc(8, 8, *format), false);
    auto dsv = make_depth_stencil_view(device->native_device(), device->textures.native(depth->id).get());
    {
      // The native context is used directly here, so the test takes its mutex itself. The block
      // releases it before the following calls on the set and on `ctx`.
      std::lock_guard lock(device->group.mutex);
      device->group.context->ClearDepthStencilView(dsv.get(), platform::D3D11_CLEAR_DEPTH, 0.25f, 0);
    }
    auto set = ctx->create_descriptor_set();
    set->set_stages({1});
    set->set_texture(0u, depth);
    {
      std::lock_guard lock(device->group.mutex);
      // This clear comes after the snapshot. A set that sampled the live texture would show 1.0,
      // which is 255 in the target.
      device->group.context->ClearDepthStencilView(dsv.get(), platform::D3D11_CLEAR_DEPTH, 1.0f, 0);
    }
    auto target = ctx->create_texture("rt", texture_desc(8, 8), false);
    draw_into(target, make_pipeline(ps_depth_spv, ps_depth_spv_size, 8, 8), make_quad(), set);
    const auto image = std::move(ctx->read_image_view(target->views[0]).at(0));
    // 0.25 times 255 is 63.75, stored as 64. The tolerance of 1 allows for the rounding of the
    // different depth formats.
    EXPECT_NEAR(pixel_at(*image, 4, 4)[0], 64, 1) << format->bytes_per_block;
  }
}

// A set that gets a depth texture again in later recordings copies into the snapshot it holds;
// each recording still samples the depth as it was when that recording ran.
TEST_F(DrawTest, DepthSnapshotsOfSuccessiveRecordingsShowTheirOwnDepth) {
  auto depth = ctx->create_texture("d", texture_desc(8, 8, px::depth24_stencil8), false);
  auto scratch = ctx->create_texture("scratch", texture_desc(8, 8), false);
  auto set = ctx->create_descriptor_set();
  set->set_stages({1});
  const auto pipeline = make_pipeline(ps_depth_spv, ps_depth_spv_size, 8, 8);
  const auto quad = make_quad();
  std::vector<std::shared_ptr<Texture>> targets;
  for (const float value : {0.25f, 0.75f, 0.5f}) {
    // A pass of its own, with an empty body, sets the depth. `scratch` is there as its colour
    // target, and its contents are not looked at.
    test_support::PassTargets clear{scratch, depth};
    clear.clear_depth = value;
    test_support::record_pass(*device, pipeline, clear, [](DeferredContextImpl&) {});
    // Each round draws to a new target, so the results can all be read after the last recording
    // instead of between them.
    targets.push_back(ctx->create_texture("rt", texture_desc(8, 8), false));
    test_support::record_pass(*device, pipeline, test_support::PassTargets{targets.back()},
                              [&](DeferredContextImpl& deferred) {
                                // Attached, the set puts its depth copy into this recording, so
                                // the copy runs after the clear recorded before it. The set
                                // outlives the context, and detaching before the body ends keeps
                                // it from holding on to that pointer.
                                set->attach(&deferred);
                                set->set_texture(0u, depth);
                                deferred.bind_descriptor_set(0, set);
                                deferred.draw_mesh(quad->id);
                                set->detach();
                              });
  }
  // Times 255 the depths are 63.75, 191.25 and 127.5. If the shared snapshot showed its last
  // contents everywhere, all three targets would read 128.
  const int expected[] = {64, 191, 128};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto image = std::move(ctx->read_image_view(targets[i]->views[0]).at(0));
    EXPECT_NEAR(pixel_at(*image, 4, 4)[0], expected[i], 1) << i;
  }
}

// Takes one open recording through good, refused and failing draws. The order of the steps
// matters, since both the bind count and the captured log build up from one draw to the next.
TEST_F(DrawTest, RangesRebindingAndMissingLocations) {
  auto target = ctx->create_texture("rt", texture_desc(8, 8), false);
  auto pipeline = make_pipeline(ps_const_spv, ps_const_spv_size, 8, 8);
  auto mesh = make_quad();
  // The quad's six indices are given twice, so that a range starting at 6 has something to draw.
  const std::vector<std::array<std::uint32_t, 3>> twelve = {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}, {0, 2, 3}};
  ctx->update_indices(mesh->id, &twelve, 4, 12);
  auto no_indices = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  const std::vector<std::array<float, 3>> pos = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
  const std::vector<std::array<float, 2>> uv = {{0, 0}, {0, 0}, {0, 0}};
  ctx->update_attribute(no_indices->id, &pos, 0, 4, 12, 0);
  // The pipeline wants this stream at location 3. `wrong` gets the same data at location 1
  // instead, so its one defect is the location.
  ctx->update_attribute(no_indices->id, &uv, 0, 4, 8, 3);
  auto wrong = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  ctx->update_attribute(wrong->id, &pos, 0, 4, 12, 0);
  ctx->update_attribute(wrong->id, &uv, 0, 4, 8, 1);

  auto c = std::static_pointer_cast<DeferredContextImpl>(device->create_deferred_context());
  c->begin();
  c->set_pipeline_source([pipeline] { return pipeline; });
  LogCapture log("device");
  c->draw_mesh(mesh->id);
  c->draw_mesh(mesh->id);
  // Drawing the same mesh twice in a row reuses the binding, so two draws cost one bind.
  EXPECT_EQ(c->recorder().binds(), 1u);
  // Tried, a mesh lacking a stream gives the stream, raises nothing and leaves the last binding in
  // place: the mesh bound before it draws on without a rebind.
  EXPECT_EQ(c->try_draw_mesh(wrong->id), std::optional<std::uint32_t>(3));
  EXPECT_EQ(c->try_draw_mesh(mesh->id), std::nullopt);
  EXPECT_EQ(c->recorder().binds(), 1u);
  // 6 + 6 is 12, exactly the number of indices, so the range is accepted. The next one reaches 13
  // and is refused with a warning. The log keeps its lines, so the absence of the warning has to
  // be checked between the two.
  c->draw_mesh_range(mesh->id, 6, 6);
  EXPECT_FALSE(log.contains("Draw Index + offset doesn't match"));
  c->draw_mesh_range(mesh->id, 7, 6);
  EXPECT_TRUE(log.contains("Draw Index + offset doesn't match"));
  // The count is read afresh because what follows depends on the refused range: after it the mesh
  // no longer counts as bound, and drawing it again costs one more bind.
  const std::uint64_t before = c->recorder().binds();
  c->draw_mesh(mesh->id);
  EXPECT_EQ(c->recorder().binds(), before + 1);
  // A mesh without indices is reported in the log, not by an exception, so the recording goes on.
  c->draw_mesh_range(no_indices->id, 0, 3);
  EXPECT_TRUE(log.contains("No Indices in Draw with Index"));
  // The mesh that try_draw_mesh answered with a 3 makes draw_mesh throw, with the same location in
  // the message.
  try {
    c->draw_mesh(wrong->id);
    FAIL();
  } catch (const excpt::InvalidConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "Mesh " + std::to_string(wrong->id) + " Doesn't Have Resource Id 3");
  }
  // An id that no mesh has is a different error from a missing stream, so callers can tell the two
  // apart by type.
  EXPECT_THROW(c->draw_mesh(12345), std::out_of_range);
  // After all the refused draws the recording must still end and execute normally.
  c->end();
  c->submit().get();
}

} // namespace
} // namespace device_gpu_test
