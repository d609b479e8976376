/*
 * Checks which texture a video player shows and which one it offers as upload target, with fake
 * media players that report frame sizes but deliver no frames. The fixture builds a fresh player
 * on the GPU device for every test. A test then hands it a media player, a texture or both, and
 * compares get_texture() with upload_target(). The two have to agree after each change, whether a
 * texture was allocated, picked, refused or detached.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "backend/graph/video_player_impl.h"
#include "frames/media_interfaces.h"
#include "support/gpu_test.h"
#include "support/log_capture.h"

namespace containers_test {
namespace {

using namespace ostrel;
using namespace ostrel::backend;

// A video stream of a fixed frame size that offers no frames.
class StillSource : public media::IVideoSource {
public:
  explicit StillSource(utils::ImgSize size) : size_(size) {}
  bool is_playing() override { return false; }
  bool is_stopped() override { return true; }
  bool is_paused() override { return false; }
  void set_flip_vertical(bool) override {}
  IFilter* add_filter(std::unique_ptr<IFilter>) override { return nullptr; }
  std::vector<const IFilter*> get_filters() const override { return {}; }
  std::vector<IFilter*> get_filters() override { return {}; }
  std::optional<IFilter*> add_filter(unsigned, std::unique_ptr<IFilter>) override { return std::nullopt; }
  std::optional<IFilter*> insert_filter(unsigned, std::unique_ptr<IFilter>&&) override { return std::nullopt; }
  void remove_filter(const IFilter*) override {}
  void remove_filter(unsigned) override {}
  utils::ImgSize frame_size() override { return size_; }
  utils::pixel::Format pixel_format() override { return utils::pixel::rgba8; }
  void next_frame() override {}
  std::optional<media::VideoFrame> read_frame() override { return std::nullopt; }

private:
  utils::ImgSize size_;
};

// A player of the given video streams and no audio.
class StillPlayer : public media::IMediaPlayer {
public:
  explicit StillPlayer(const std::vector<utils::ImgSize>& sizes) {
    for (const auto& size : sizes) {
      // The size goes straight to the explicit StillSource constructor. Sources keep the order of
      // the sizes, so index 0 reports the first size given.
      sources_.emplace_back(size);
    }
  }
  int video_source_count() override { return static_cast<int>(sources_.size()); }
  // The pointer leads into sources_, which is filled only in the constructor, so it stays valid as
  // long as this player lives. An index past the end throws std::out_of_range instead of returning
  // null.
  media::IVideoSource* get_video_source(unsigned index) override { return &sources_.at(index); }
  int audio_source_count() override { return 0; }
  media::IAudioSource* get_audio_source(unsigned) override { return nullptr; }
  void play() override {}
  void pause() override {}
  void stop() override {}
  bool is_playing() override { return false; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return true; }

private:
  std::vector<StillSource> sources_;
};

class VideoPlayerTest : public test_support::GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    // The base set-up has to come first, because the device is dereferenced here.
    player = std::make_unique<VideoPlayerImpl>(1, *device);
  }
  void TearDown() override {
    // The player refers to the device, as its upload target shows, so it goes before the base
    // class tears down.
    player.reset();
    GpuTest::TearDown();
  }
  // Makes an 8x8 rgba8 texture in which only the target varies, so a refusal can be put down to
  // the target alone. The method shares its name with the scope in texture::target_type; lookup
  // before :: ignores functions, so both work here.
  std::shared_ptr<Texture> texture(texture::target_type target = texture::target_type::texture_2D) {
    return ctx->create_texture("picked", test_support::texture_desc(8, 8, utils::pixel::rgba8, false, target), false);
  }

  std::unique_ptr<VideoPlayerImpl> player;
};

TEST_F(VideoPlayerTest, StartsEmpty) {
  EXPECT_FALSE(player->get_texture());
  EXPECT_FALSE(player->get_media_player());
  EXPECT_FALSE(player->get_texture_update());
  // The upload target names the device even while there is no texture to upload into.
  EXPECT_EQ(player->upload_target().device, device.get());
  EXPECT_FALSE(player->upload_target().texture);
}

TEST_F(VideoPlayerTest, AllocatingWithoutVideoWarnsAndChangesNothing) {
  const auto kept = texture();
  player->set_texture(kept);
  struct Case {
    const char* name;
    std::shared_ptr<media::IMediaPlayer> media;
  };
  // Both ways of having no video must end alike: a null media player, and a player that reports
  // zero video sources.
  for (const auto& c : {Case{"no media player", nullptr},
                        Case{"no video source", std::make_shared<StillPlayer>(std::vector<utils::ImgSize>{})}}) {
    SCOPED_TRACE(c.name);
    player->set_media_player(c.media);
    // Created after set_media_player() and anew on each pass, so the count of one covers a single
    // allocate_texture() call.
    test_support::LogCapture log("backend");
    EXPECT_FALSE(player->allocate_texture());
    EXPECT_EQ(log.line_count("No Texture Allocated in Video Player"), 1u);
    EXPECT_EQ(player->get_texture(), kept);
    EXPECT_EQ(player->upload_target().texture, kept);
  }
}

TEST_F(VideoPlayerTest, AllocatesAFrameSizedTextureForShowingAndUploading) {
  // Two streams of different sizes show which one counts: the texture comes out as 64x36, the size
  // of source 0, and not 8x8.
  player->set_media_player(std::make_shared<StillPlayer>(std::vector<utils::ImgSize>{{64, 36}, {8, 8}}));
  test_support::LogCapture log("backend");
  const auto first = player->allocate_texture();
  ASSERT_TRUE(first);
  EXPECT_TRUE(log.has_line("Texture Allocated for Video Player"));
  EXPECT_EQ(first->name, "Video Player Tex");
  EXPECT_EQ(first->target, texture::target_type::texture_2D);
  EXPECT_EQ(first->mip_levels, 1u);
  EXPECT_EQ(first->views.at(0).meta.size, (utils::ImgSize{64, 36}));
  EXPECT_EQ(first->views.at(0).meta.format, utils::pixel::rgba8);
  EXPECT_EQ(player->get_texture(), first);
  EXPECT_EQ(player->upload_target().texture, first);

  // Allocating again makes a new texture rather than reusing the old one. Since first is still
  // held, the new object cannot land at the same address and pass for it.
  const auto second = player->allocate_texture();
  EXPECT_NE(second, first);
  EXPECT_EQ(player->get_texture(), second);
  EXPECT_EQ(player->upload_target().texture, second);
}

TEST_F(VideoPlayerTest, SetTextureShowsAndUploadsIntoIt) {
  const auto picked = texture();
  player->set_texture(picked);
  EXPECT_EQ(player->get_texture(), picked);
  EXPECT_EQ(player->upload_target().texture, picked);
}

TEST_F(VideoPlayerTest, CubeMapIsRefusedAndThePreviousTextureStays) {
  const auto kept = texture();
  player->set_texture(kept);
  test_support::LogCapture log("backend");
  try {
    player->set_texture(texture(texture::target_type::cube_map));
    // FAIL() returns from the test, so the checks below run only once the exception has been
    // caught. The same text is expected in the exception and in the log.
    FAIL() << "a cube map was taken";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Video Player Texture Target Not 2D");
  }
  EXPECT_TRUE(log.has_line("Video Player Texture Target Not 2D"));
  EXPECT_EQ(player->get_texture(), kept);
  EXPECT_EQ(player->upload_target().texture, kept);
}

TEST_F(VideoPlayerTest, DetachingTheTextureStopsTheUploadIntoIt) {
  // A texture is set first so that the null has something to detach.
  player->set_texture(texture());
  player->set_texture(nullptr);
  EXPECT_FALSE(player->get_texture());
  EXPECT_FALSE(player->upload_target().texture);
}

TEST_F(VideoPlayerTest, ChangingTheMediaPlayerKeepsTheTexture) {
  const auto first = std::make_shared<StillPlayer>(std::vector<utils::ImgSize>{{16, 16}});
  player->set_media_player(first);
  const auto allocated = player->allocate_texture();
  // The second stream has another size, 32x32 against 16x16, so a player that reallocated on a
  // change of media would show a different texture here.
  const auto second = std::make_shared<StillPlayer>(std::vector<utils::ImgSize>{{32, 32}});
  player->set_media_player(second);
  EXPECT_EQ(player->get_media_player(), second);
  EXPECT_EQ(player->get_texture(), allocated);
  EXPECT_EQ(player->upload_target().texture, allocated);

  player->set_texture_update(true);
  EXPECT_TRUE(player->get_texture_update());
}

} // namespace
} // namespace containers_test
