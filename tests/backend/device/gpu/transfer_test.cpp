// Uploads, read-backs, mip levels, crops, copies and mesh data on the immediate context.
#include <cstring>

#include "backend/device/creation_helpers.h"
#include "backend/device/image_copies.h"
#include "backend/device/mip_map.h"
#include "gpu_test_support.h"

namespace device_gpu_test {
namespace {

using TransferTest = DeviceTest;
namespace px = utils::pixel;

// The upload supplies level 0, and each smaller level takes single source pixels instead of
// averages. That makes the expected bytes exact.
TEST_F(TransferTest, UploadFillsEveryLevelByPointSampling) {
  auto texture = ctx->create_texture("t", texture_desc(256, 64, px::rgba8, true), false);
  const utils::Image source = pattern(256, 64);
  ctx->update_texture(texture, source);
  for (std::uint32_t l = 0; l < texture->mip_levels; ++l) {
    const auto images = ctx->read_image_view(texture->views[l]);
    ASSERT_EQ(images.size(), 1u);
    const utils::Image& level = *images[0];
    ASSERT_EQ(level.meta.size, texture->views[l].meta.size) << l;
    // One step at level l spans 2 to the l source pixels. At level 3, pixel (5, 3) must equal
    // source pixel (40, 24).
    const std::uint64_t f = 1ull << l;
    // Strides of 3 and 5 keep the check short and still visit pixel (0, 0) on levels that are one
    // pixel wide or high.
    for (std::uint64_t y = 0; y < level.meta.size.height; y += 3) {
      for (std::uint64_t x = 0; x < level.meta.size.width; x += 5) {
        ASSERT_EQ(std::memcmp(pixel_at(level, x, y), pixel_at(source, x * f, y * f), 4), 0) << l;
      }
    }
  }
}

// Each face of a cube is its own subresource, written and read on its own.
TEST_F(TransferTest, CubeFacesRoundTripSeparately) {
  auto cube = ctx->create_texture("c", texture_desc(16, 16, px::rgba8, true, texture::target_type::cube_map), false);
  std::vector<utils::Image> faces;
  for (unsigned k = 0; k < 6; ++k) {
    // The salts run from 0 to 200 in steps of 40, so no two faces hold the same bytes and a
    // swapped face is noticed.
    faces.push_back(pattern(16, 16, 40 * k));
  }
  ctx->update_cube_texture(cube, faces);
  // Level 0 shows the data as uploaded, and level 2 the 4 x 4 images derived from it.
  for (std::uint32_t level : {0u, 2u}) {
    const auto back = ctx->read_image_view(cube->views[level]);
    ASSERT_EQ(back.size(), 6u);
    for (unsigned k = 0; k < 6; ++k) {
      // The expected level is computed on the CPU from the same face.
      EXPECT_EQ(back[k]->data, mip_image(faces[k], level).data) << "face " << k << " level " << level;
    }
  }
}

// A new size re-creates the texture first; the same handle then describes it.
TEST_F(TransferTest, UploadOfNewSizeRecreatesAndRebuildsViews) {
  auto texture = ctx->create_texture("t", texture_desc(256, 256), false);
  const utils::Image image = pattern(300, 200);
  ctx->update_texture(texture, image);
  // The longer side of 300 halves through 150, 75, 37, 18, 9, 4 and 2 to 1, which makes nine
  // levels. The lookup by the handle's id must already find the new native texture.
  EXPECT_EQ(device->textures.native(texture->id)->desc().MipLevels, 9u);
  ASSERT_EQ(texture->views.size(), 9u);
  EXPECT_EQ(texture->views[0].meta.size, (utils::ImgSize{300, 200}));
  // The last view shows that the sizes were rebuilt from 300 x 200 and clamp at one pixel.
  EXPECT_EQ(texture->views[8].meta.size, (utils::ImgSize{1, 1}));
  EXPECT_EQ(ctx->read_image_view(texture->views[0]).at(0)->data, image.data);
}

TEST_F(TransferTest, SubTextureCropsAndChecksBounds) {
  auto texture = ctx->create_texture("t", texture_desc(32, 16), false);
  const utils::Image image = pattern(32, 16);
  ctx->update_texture(texture, image);
  // The arguments after the view are the offset, then width, height and depth.
  const auto pixel = ctx->read_sub_texture(texture->views[0], {5, 7, 0}, 1, 1, 1);
  ASSERT_EQ(pixel.size(), 1u);
  EXPECT_EQ(std::memcmp(pixel[0]->data.data(), pixel_at(image, 5, 7), 4), 0);
  // This block ends exactly at the 32 x 16 edge, so its last pixel is source pixel (31, 15) and
  // the bounds check must accept it.
  const auto block = ctx->read_sub_texture(texture->views[0], {30, 14, 0}, 2, 2, 1);
  EXPECT_EQ(std::memcmp(pixel_at(*block[0], 1, 1), pixel_at(image, 31, 15), 4), 0);
  // An empty extent gives an empty result, not an error.
  EXPECT_TRUE(ctx->read_sub_texture(texture->views[0], {0, 0, 0}, 1, 1, 0).empty());
  // Here 31 + 2 = 33 passes the width of 32. In the next call the depth offset of 1 lies beyond a
  // texture one layer deep.
  EXPECT_THROW(ctx->read_sub_texture(texture->views[0], {31, 0, 0}, 2, 1, 1), std::out_of_range);
  EXPECT_THROW(ctx->read_sub_texture(texture->views[0], {0, 0, 1}, 1, 1, 1), std::out_of_range);
  auto cube = ctx->create_texture("c", texture_desc(4, 4, px::rgba8, false, texture::target_type::cube_map), false);
  LogCapture log("device");
  // An unsupported target is logged and yields no images, unlike a region out of bounds, which
  // throws.
  EXPECT_TRUE(ctx->read_sub_texture(cube->views[0], {0, 0, 0}, 1, 1, 1).empty());
  EXPECT_TRUE(log.contains("Read Sub Texture not implmented for types other than texture 2D"));
}

TEST_F(TransferTest, CopyImageViewChecksFormatsAndIds) {
  auto a = ctx->create_texture("a", texture_desc(8, 8), false);
  auto b = ctx->create_texture("b", texture_desc(8, 8), false);
  auto other = ctx->create_texture("o", texture_desc(8, 8, px::bgra8), false);
  ctx->update_texture(a, pattern(8, 8));
  EXPECT_TRUE(ctx->copy_image_view(a->views[0], b->views[0]));
  EXPECT_EQ(ctx->read_image_view(b->views[0]).at(0)->data, pattern(8, 8).data);
  // Both formats take four bytes per pixel, yet the copy is refused because the channel order
  // differs.
  EXPECT_THROW(ctx->copy_image_view(a->views[0], other->views[0]), std::runtime_error);
  // This texture is built by hand and not registered, so looking up its id fails before anything
  // is copied.
  Texture missing(999, "missing");
  ImageView gone{&missing, 0, {}};
  EXPECT_THROW(ctx->copy_image_view(gone, b->views[0]), std::out_of_range);
}

// Rows copy no more than either side holds.
TEST(MappedCopies, RowsBoundedByPitchAndStep) {
  const utils::Image image = pattern(3, 2);
  // An image row holds 3 x 4 = 12 bytes and the mapped row 16. The fill value shows whether the
  // four padding bytes stay as they were.
  std::vector<unsigned char> wide(2 * 16, 0xEE);
  ASSERT_TRUE(copy_image_to_mapped(image, {wide.data(), 16, 32}));
  // Row 1 starts at byte 16 in the mapped memory but at byte 12 in the image, so each side must
  // advance by its own step.
  EXPECT_EQ(std::memcmp(wide.data() + 16, image.data.data() + 12, 12), 0);
  EXPECT_EQ(wide[12], 0xEE);
  EXPECT_EQ(wide[31], 0xEE);
  // With a pitch of 8, the last four bytes of each image row are dropped. The one extra byte
  // catches a write past the second row.
  std::vector<unsigned char> narrow(2 * 8 + 1, 0xEE);
  ASSERT_TRUE(copy_image_to_mapped(image, {narrow.data(), 8, 16}));
  EXPECT_EQ(narrow[16], 0xEE);
  EXPECT_EQ(std::memcmp(narrow.data() + 8, image.data.data() + 12, 8), 0);
}

TEST(MipImages, WrongSizeIsRefusedAndLevelsClamp) {
  const utils::Image source = pattern(8, 2);
  utils::Image wrong({3, 3}, px::rgba8);
  // Level 1 of an 8 x 2 image is 4 x 1, so a 3 x 3 destination is refused by the return value.
  EXPECT_FALSE(fill_img_mip_map(source, wrong, 1));
  const utils::Image level2 = mip_image(source, 2);
  // The width is 8 / 4 = 2. The height would come to 0 and is held at 1.
  EXPECT_EQ(level2.meta.size, (utils::ImgSize{2, 1}));
  // At level 2 a step of one pixel covers four source pixels, so x = 1 reads source x = 4.
  EXPECT_EQ(std::memcmp(pixel_at(level2, 1, 0), pixel_at(source, 4, 0), 4), 0);
}

TEST_F(TransferTest, AttributesAndIndicesRoundTrip) {
  auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  std::vector<std::array<float, 2>> four = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  // The data travels as a type-erased pointer, and the cast back needs the exact type. as_const
  // makes it a pointer to const, as updates expect, while reads pass a mutable vector.
  ctx->update_attribute(mesh->id, &std::as_const(four), 0, 4, 8, 1);
  // Four elements of 8 bytes make 32.
  EXPECT_EQ(device->meshes.entry(mesh->id).vertex_buffers.at(1).buffer->desc().ByteWidth, 32u);
  EXPECT_EQ(device->meshes.entry(mesh->id).vertex_buffers.at(1).stride, 8u);
  std::vector<std::array<float, 2>> five = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
  ctx->update_attribute(mesh->id, &std::as_const(five), 0, 4, 8, 1);
  // Kept so that the next update can be shown to write into this same buffer rather than replace
  // it.
  const auto buffer = device->meshes.entry(mesh->id).vertex_buffers.at(1).buffer;
  EXPECT_EQ(buffer->desc().ByteWidth, 40u);
  // A buffer made for new data holds it from the start; one of the same size is written over.
  std::vector<std::array<float, 2>> back;
  ctx->read_attribute(mesh->id, &back, 0, 4, 8, 1);
  EXPECT_EQ(back, five);
  const std::vector<std::array<float, 2>> other = {{9, 8}, {7, 6}, {5, 4}, {3, 2}, {1, 0}};
  ctx->update_attribute(mesh->id, &other, 0, 4, 8, 1);
  EXPECT_EQ(device->meshes.entry(mesh->id).vertex_buffers.at(1).buffer, buffer);
  ctx->read_attribute(mesh->id, &back, 0, 4, 8, 1);
  EXPECT_EQ(back, other);
  ctx->update_attribute(mesh->id, &std::as_const(five), 0, 4, 8, 1);
  ctx->read_attribute(mesh->id, &back, 0, 4, 8, 1);
  EXPECT_EQ(back, five);
  std::vector<std::array<float, 3>> untouched = {{9, 9, 9}};
  // Location 7 has no buffer, so the read returns without touching the caller's vector.
  ctx->read_attribute(mesh->id, &untouched, 0, 4, 12, 7);
  EXPECT_EQ(untouched.size(), 1u);

  const std::vector<std::array<std::uint32_t, 3>> tris = {{0, 1, 2}, {2, 3, 0}};
  ctx->update_indices(mesh->id, &tris, 4, 12);
  // Two triangles of 12 bytes hold 24 bytes, or six 4-byte indices.
  EXPECT_EQ(ctx->primitive_count(mesh->id), 2u);
  EXPECT_EQ(ctx->index_count(mesh->id), 6u);
  std::vector<std::array<std::uint32_t, 3>> indices;
  ctx->read_indices(mesh->id, &indices, 4, 12);
  EXPECT_EQ(indices, tris);
  const std::vector<std::array<std::uint32_t, 3>> turned = {{2, 1, 0}, {0, 3, 2}};
  // Equal in size to the first upload, so this covers overwriting, while the three triangles
  // further down need a larger buffer.
  ctx->update_indices(mesh->id, &turned, 4, 12);
  ctx->read_indices(mesh->id, &indices, 4, 12);
  EXPECT_EQ(indices, turned);
  const std::vector<std::array<std::uint32_t, 3>> three = {{0, 1, 2}, {2, 3, 0}, {1, 2, 3}};
  ctx->update_indices(mesh->id, &three, 4, 12);
  ctx->read_indices(mesh->id, &indices, 4, 12);
  EXPECT_EQ(indices, three);
  // An element size that is not 2 to 4 components does nothing.
  EXPECT_NO_THROW(ctx->update_attribute(mesh->id, &std::as_const(five), 0, 4, 20, 2));
  // 20 bytes at 4 bytes each would be five components, and the refused call must not leave an
  // entry for location 2.
  EXPECT_FALSE(device->meshes.entry(mesh->id).vertex_buffers.count(2));
  // Type code 1 expects other elements than the float arrays passed here, so the cast fails
  // instead of misreading them.
  EXPECT_THROW(ctx->update_attribute(mesh->id, &std::as_const(five), 1, 4, 8, 1), std::bad_any_cast);
  EXPECT_THROW(ctx->update_attribute(99, &std::as_const(five), 0, 4, 8, 1), std::out_of_range);
}

// These calls must return normally on the immediate context and leave a log line.
TEST_F(TransferTest, UnsupportedImmediateOperationsOnlyLog) {
  LogCapture log("device");
  auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  ctx->draw_mesh(mesh->id);
  ctx->set_scissor(0, 0, 1, 1);
  ctx->custom_task([] {});
  EXPECT_TRUE(log.contains("Immediate Context Mesh Draw not Implemented"));
  EXPECT_TRUE(log.contains("Immediate Context Set Scissor not implemented"));
  EXPECT_TRUE(log.contains("GL Custom Task not Implemented"));
}

} // namespace
} // namespace device_gpu_test
