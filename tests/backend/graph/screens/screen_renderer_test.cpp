// Screen renderers on lavapipe: texture screens (allocation, copy, resize, truncated sizes) and
// window screens on the X display (title, presented picture, resize, closing).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "backend/device/surface_context.h"
#include "backend/graph/pipe_filter_pass.h"
#include "backend/graph/screen_impl.h"
#include "backend/graph/screen_renderer.h"
#include "platform/window/x11_window.h"
#include "support/gpu_test.h"
#include "support/log_capture.h"
#include "support/x11_user.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;
using test_support::LogCapture;

// Stands for the pipe pass: hands out a fixed colour output.
struct FixedSource {
  // Left at its default it carries no colour, which is how the tests make a pipe that runs but has
  // nothing to show.
  OutputTargets output;
  // Counts the calls to wait_output, so a test can tell whether a frame asked the pipe for its
  // output at all.
  int waits = 0;
  OutputTargets wait_output() {
    ++waits;
    return output;
  }
};

using SourceGetter = std::function<std::shared_ptr<FixedSource>()>;

// The getter holds its own reference to the source, so a caller may pass a temporary, as
// give(pattern_source(...)) does.
SourceGetter give(const std::shared_ptr<FixedSource>& source) {
  return [source] { return source; };
}

class ScreenRendererTest : public test_support::GpuTest {
protected:
  // The screen texture must go before the device does.
  void TearDown() override {
    // impl is a member of the fixture and would otherwise hold the texture until the fixture
    // itself is destroyed, which is after TearDown.
    impl.texture.reset();
    GpuTest::TearDown();
  }

  // Kind 0 is a texture screen and kind 1 a window; the tests use 2 for a kind that is neither.
  // The fields stay open to change after the renderer is built: tests edit the kind or the size
  // between frames and expect the next frame to follow.
  void make_screen(std::int32_t kind, float width, float height, std::uint32_t id = 7) {
    screen.kind = kind;
    screen.width = width;
    screen.height = height;
    screen.id = id;
    screen.impl = &impl;
  }

  // Call make_screen first: for a window screen the constructor already opens the window, using
  // the kind, size and id it finds in the screen.
  std::unique_ptr<ScreenRenderer> make_renderer() {
    auto renderer = std::make_unique<ScreenRenderer>(screen, &impl, *device);
    renderer->set_poll_events(true);
    return renderer;
  }

  // A w x h colour texture whose pixel (x, y) is (x, y, seed, 255).
  std::shared_ptr<Texture> pattern_texture(std::uint32_t w, std::uint32_t h, unsigned char seed) {
    auto texture = ctx->create_texture("Pattern", test_support::texture_desc(w, h), false);
    utils::Image image({w, h}, utils::pixel::rgba8);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        // Rows are packed without padding, 4 bytes a pixel. In a 64 wide image, pixel (3, 31)
        // starts at byte (31 * 64 + 3) * 4 = 7948. The widening to size_t comes before the
        // multiplication, so the product is not formed in 32 bits.
        unsigned char* p = image.data.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        // A byte holds coordinates up to 255. The largest pattern here is 160 x 120, so no two
        // columns or rows share a value; a pattern wider than 256 would repeat.
        p[0] = static_cast<unsigned char>(x);
        p[1] = static_cast<unsigned char>(y);
        p[2] = seed;
        p[3] = 255;
      }
    }
    ctx->update_texture(texture, image);
    return texture;
  }

  std::shared_ptr<FixedSource> pattern_source(std::uint32_t w, std::uint32_t h, unsigned char seed) {
    auto source = std::make_shared<FixedSource>();
    source->output.color = pattern_texture(w, h, seed);
    return source;
  }

  // Whether the screen texture holds the pattern of `seed` at a few points.
  ::testing::AssertionResult holds_pattern(unsigned char seed) {
    // Call this after the renderer is destroyed, since that joins the last copy; before then the
    // texture may still lack the newest frame.
    const auto image = test_support::read_level0(*ctx, *impl.texture);
    const auto [w, h] = image->meta.size;
    // The far end of the first row and a pixel in the last row show that the whole extent was
    // copied with the right row length. For 64 x 32 the points are (0, 0), (63, 0) and (3, 31).
    for (const auto& [x, y] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {w - 1, 0}, {3, h - 1}}) {
      const unsigned char* p = test_support::pixel_at(*image, x, y);
      if (p[0] != x || p[1] != y || p[2] != seed || p[3] != 255) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(p[0]) << " " << int(p[1])
                                             << " " << int(p[2]) << " " << int(p[3]);
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Needs an allocated texture, as the pointer is followed without a check.
  utils::ImgSize texture_size() const { return impl.texture->views.at(0).meta.size; }

  screen::ImplRef impl;
  backend::Screen screen;
};

TEST_F(ScreenRendererTest, TextureScreenAllocatesAndCopiesThePipeColour) {
  make_screen(0, 64, 32);
  LogCapture log("backend");
  auto renderer = make_renderer();
  // Building the renderer allocates nothing for a texture screen; the first frame does.
  EXPECT_FALSE(impl.texture);
  EXPECT_EQ(impl.get_surface(), nullptr);

  auto source = pattern_source(64, 32, 9);
  renderer->render_from(give(source));
  ASSERT_TRUE(impl.texture);
  EXPECT_EQ(impl.texture->name, "Screen Texture 7");
  EXPECT_EQ(texture_size(), (utils::ImgSize{64, 32}));
  EXPECT_EQ(source->waits, 1);
  EXPECT_EQ(log.line_count("Allocates Texture For Screen 7"), 1u);

  // Later frames keep the texture; destruction joins the last copy.
  const auto texture = impl.texture;
  renderer->render_from(give(source));
  renderer.reset();
  // The local copy keeps the first texture alive, so equal pointers mean the same texture and not
  // a new one at a reused address.
  EXPECT_EQ(impl.texture, texture);
  EXPECT_EQ(log.line_count("Allocates Texture For Screen 7"), 1u);
  EXPECT_TRUE(holds_pattern(9));
}

// The first frame writes seed 40 and the second has no colour to copy. Finding 40 afterwards shows
// that the second frame neither cleared nor replaced the texture.
TEST_F(ScreenRendererTest, TextureKeepsItsContentWithoutAPipeColour) {
  struct Case {
    const char* what;
    bool pipe;
  };
  for (const Case& c : {Case{"no pipe", false}, Case{"pipe without colour", true}}) {
    SCOPED_TRACE(c.what);
    // Drops the texture of the previous case, so that its seed 40 cannot satisfy the check of this
    // one.
    impl.texture.reset();
    make_screen(0, 16, 8);
    auto renderer = make_renderer();
    renderer->render_from(give(pattern_source(16, 8, 40)));
    auto empty = std::make_shared<FixedSource>();
    renderer->render_from(c.pipe ? give(empty) : SourceGetter([] { return nullptr; }));
    renderer.reset();
    // A pipe that exists is asked for its output before the missing colour can be noticed, hence
    // one wait; in the other case this source is never handed out.
    EXPECT_EQ(empty->waits, c.pipe ? 1 : 0);
    EXPECT_TRUE(holds_pattern(40));
  }
}

TEST_F(ScreenRendererTest, PipeThatNeverRanStillGetsATexture) {
  make_screen(0, 16, 8);
  auto renderer = make_renderer();
  // A pipe pass whose camera never showed up has no output.
  TransformPipe pipe;
  // A real pass goes through render here, where the other tests call render_from with a
  // FixedSource.
  auto pass = std::make_shared<PipeFilterPass>(*device, pipe);
  EXPECT_NO_THROW(renderer->render([&pass] { return pass; }));
  ASSERT_TRUE(impl.texture);
  EXPECT_EQ(texture_size(), (utils::ImgSize{16, 8}));
}

// The size used for allocating and the size compared on later frames must be cut the same way. If
// one gave 799 and the other rounded 799.9 to 800, each frame would see a change and allocate
// again; the second frame checks that it does not.
TEST_F(ScreenRendererTest, FractionalSizesAreTruncatedAlike) {
  make_screen(0, 799.9f, 600.5f);
  LogCapture log("backend");
  auto renderer = make_renderer();
  const SourceGetter none = [] { return nullptr; };
  renderer->render_from(none);
  ASSERT_TRUE(impl.texture);
  EXPECT_EQ(texture_size(), (utils::ImgSize{799, 600}));
  const auto texture = impl.texture;
  EXPECT_NO_THROW(renderer->render_from(none));
  EXPECT_EQ(impl.texture, texture);
  EXPECT_EQ(log.line_count("Allocates Texture For Screen 7"), 1u);
}

TEST_F(ScreenRendererTest, ResizedTextureScreenGetsANewTexture) {
  make_screen(0, 64, 32);
  LogCapture log("backend");
  auto renderer = make_renderer();
  renderer->render_from(give(pattern_source(64, 32, 1)));
  // Holding the old texture keeps its address from being reused, so the inequality at the end is a
  // real difference.
  const auto old_texture = impl.texture;

  struct Case {
    float width;
    float height;
    unsigned char seed;
  };
  // The steps change the width alone, then the height alone, then both. The height of 20.7 also
  // has to end up as 20 rows.
  for (const Case& c : {Case{40, 32, 2}, Case{40, 20.7f, 3}, Case{70, 48, 4}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    screen.width = c.width;
    screen.height = c.height;
    // The source gets the truncated size, so it matches the texture that the renderer is expected
    // to allocate.
    const auto w = static_cast<std::uint32_t>(c.width);
    const auto h = static_cast<std::uint32_t>(c.height);
    auto source = pattern_source(w, h, c.seed);
    ASSERT_NO_THROW(renderer->render_from(give(source)));
    EXPECT_EQ(texture_size(), (utils::ImgSize{w, h}));
    // A second frame at an unchanged size must keep the texture; an extra allocation here would
    // show in the count below.
    EXPECT_NO_THROW(renderer->render_from(give(source)));
    EXPECT_EQ(texture_size(), (utils::ImgSize{w, h}));
  }
  EXPECT_NE(impl.texture, old_texture);
  // One allocation for the initial 64 x 32 and one for each of the three resizes.
  EXPECT_EQ(log.line_count("Allocates Texture For Screen 7"), 4u);
  EXPECT_FALSE(log.contains("Screen Obj Dimension and Output Texture Dimension Doesn't Match"));
  renderer.reset();
  EXPECT_TRUE(holds_pattern(4));
}

TEST_F(ScreenRendererTest, OtherKindsNeverGetAWindowNorATexture) {
  make_screen(2, 64, 32);
  auto renderer = make_renderer();
  auto source = pattern_source(64, 32, 1);
  EXPECT_NO_THROW(renderer->render_from(give(source)));
  EXPECT_EQ(impl.get_surface(), nullptr);
  EXPECT_FALSE(impl.texture);
  // With nowhere to put the picture, the pipe output is not even requested.
  EXPECT_EQ(source->waits, 0);
}

// Window screens: every test below opens a window on the test display.
class WindowScreenTest : public ScreenRendererTest {
protected:
  ::Window xid() const { return static_cast<platform::X11Window*>(impl.surface->native_window())->xid(); }

  // XFetchName leaves the name null when the window has no title, which gives an empty string
  // here. The text is copied before Xlib's buffer is freed.
  std::string window_title() const {
    char* name = nullptr;
    XFetchName(user.display(), xid(), &name);
    std::string title = name ? name : "";
    if (name) {
      XFree(name);
    }
    return title;
  }

  // Searches the direct children of the root window instead of querying w itself, because a
  // request on a destroyed window raises an X error, which by default ends the process. A window
  // reparented by a window manager would not be found.
  bool window_exists(::Window w) const {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(user.display(), DefaultRootWindow(user.display()), &root, &parent, &children, &count);
    bool found = false;
    for (unsigned i = 0; i < count; ++i) {
      found = found || children[i] == w;
    }
    if (children) {
      XFree(children);
    }
    return found;
  }

  // Returns 0 when the image cannot be read, which looks the same as black, so wait for another
  // colour. The mask keeps the low 24 bits: 0xFFFF0000 becomes 0xFF0000.
  unsigned long window_pixel(int x, int y) const {
    XImage* image = XGetImage(user.display(), xid(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
      return 0;
    }
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p & 0xFFFFFF;
  }

  // Renders frames until `done` holds, at most 200 of them.
  bool render_until(ScreenRenderer& renderer, const SourceGetter& get, const std::function<bool()>& done) {
    // The pauses alone add up to 200 * 10 ms, so a condition that never holds gives up after about
    // two seconds plus the rendering time.
    for (int frame = 0; frame < 200; ++frame) {
      renderer.render_from(get);
      // Waits until the server has handled what the test sent on its own connection, before the
      // condition looks at the window.
      XSync(user.display(), False);
      if (done()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  window_test::User user;
};

TEST_F(WindowScreenTest, WindowIsTitledFromTheScreen) {
  struct Case {
    std::optional<std::string> title;
    std::uint32_t id;
    std::string expected;
  };
  for (const Case& c : {Case{std::nullopt, 3, "Screen 3"}, Case{"Main Editor", 5, "Main Editor"}}) {
    SCOPED_TRACE(c.expected);
    impl.title = c.title;
    // Both cases share impl. Clearing the surface means the check after make_renderer can only be
    // met by a newly opened window.
    impl.surface = nullptr;
    make_screen(1, 160, 120, c.id);
    std::vector<ISurfaceContext*> called;
    // Registered before the renderer exists, because the constructor opens the window and the
    // callback has to run with that surface.
    impl.set_surface_callback([&called](ISurfaceContext* surface) { called.push_back(surface); });
    LogCapture log("backend");
    auto renderer = make_renderer();
    ASSERT_NE(impl.get_surface(), nullptr);
    EXPECT_EQ(window_title(), c.expected);
    EXPECT_EQ(called, std::vector<ISurfaceContext*>{impl.get_surface()});
    EXPECT_FALSE(impl.surface_callback_pending);
    EXPECT_TRUE(log.has_line("Create Desktop Surface Context"));
    EXPECT_TRUE(log.has_line("Create Swap Chain"));
    // The window stays the same over frames; the callback does not run again.
    ISurfaceContext* const surface = impl.get_surface();
    renderer->render_from(SourceGetter([] { return nullptr; }));
    EXPECT_EQ(impl.get_surface(), surface);
    EXPECT_EQ(called.size(), 1u);
    EXPECT_EQ(log.line_count("No Pipe Attached For Screen " + std::to_string(c.id)), 1u);
  }
}

// Opening a window is not tied to the constructor: a frame that finds the kind changed to 1 opens
// it then.
TEST_F(WindowScreenTest, WindowOpensWhenTheKindBecomesOne) {
  make_screen(0, 160, 120, 3);
  auto renderer = make_renderer();
  EXPECT_EQ(impl.get_surface(), nullptr);
  screen.kind = 1;
  renderer->render_from(SourceGetter([] { return nullptr; }));
  ASSERT_NE(impl.get_surface(), nullptr);
  EXPECT_EQ(window_title(), "Screen 3");
}

TEST_F(WindowScreenTest, WindowPresentsThePipePicture) {
  make_screen(1, 160, 120, 3);
  auto renderer = make_renderer();
  window_test::DisplayLock lock("input");
  // Away from the corner where the other display tests put their windows.
  XMoveWindow(user.display(), xid(), 650, 450);
  // Reading pixels of a window that another one covers may give undefined content, so it is
  // brought to the front.
  XRaiseWindow(user.display(), xid());
  XSync(user.display(), False);

  // A picture of another size is scaled to the window; a uniform colour survives that intact.
  auto source = std::make_shared<FixedSource>();
  source->output.color = ctx->create_texture("Red", test_support::texture_desc(32, 16), false);
  utils::Image red({32, 16}, utils::pixel::rgba8);
  // Only red and alpha are written; the expected 0xFF0000 relies on green and blue starting at
  // zero.
  for (std::size_t i = 0; i < red.data.size(); i += 4) {
    red.data[i] = 255;
    red.data[i + 3] = 255;
  }
  ctx->update_texture(source->output.color, red);
  EXPECT_TRUE(render_until(*renderer, give(source), [&] {
    // The points lie 10 pixels in from opposite corners of the 160 x 120 window. The second is
    // outside 32 x 16, so an unscaled copy would not pass, and red cannot be confused with the 0
    // of a failed read.
    return window_pixel(10, 10) == 0xFF0000 && window_pixel(150, 110) == 0xFF0000;
  }));
}

TEST_F(WindowScreenTest, ScreenSizeFollowsTheWindow) {
  make_screen(1, 160, 120, 3);
  LogCapture log("backend");
  auto renderer = make_renderer();
  XResizeWindow(user.display(), xid(), 200, 150);
  XSync(user.display(), False);
  auto source = pattern_source(160, 120, 1);
  // The resize reaches the screen through rendered frames, so frames are run until the width
  // arrives; the source stays at 160 x 120 throughout.
  ASSERT_TRUE(render_until(*renderer, give(source), [&] { return screen.width == 200.0f; }));
  EXPECT_EQ(screen.width, 200.0f);
  EXPECT_EQ(screen.height, 150.0f);
  EXPECT_EQ(log.line_count("Screen Size Dim Change 200 150"), 1u);
  // The picture keeps reaching the resized window.
  for (int frame = 0; frame < 4; ++frame) {
    EXPECT_NO_THROW(renderer->render_from(give(source)));
  }
  EXPECT_EQ(log.line_count("Screen Size Dim Change 200 150"), 1u);
}

TEST_F(WindowScreenTest, DestroyingTheRendererClosesTheWindow) {
  make_screen(1, 160, 120, 3);
  auto renderer = make_renderer();
  auto source = pattern_source(160, 120, 1);
  for (int frame = 0; frame < 3; ++frame) {
    renderer->render_from(give(source));
  }
  // Taken while the window is open, since xid() goes through the surface in impl.
  const ::Window window = xid();
  // Shows that the search can find this window, without which its absence below would prove
  // nothing.
  ASSERT_TRUE(window_exists(window));
  renderer.reset();
  XSync(user.display(), False);
  EXPECT_FALSE(window_exists(window));
}

} // namespace
