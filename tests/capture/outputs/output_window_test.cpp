// The program's output window, the presentation window's sink and the output
// pipe filters, on real windows under X and a real GPU device.
#include <gtest/gtest.h>

#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backend/pass_base/camera.h"
#include "backend/pass_base/screen.h"
#include "capture/ext_window_sink.h"
#include "capture/output_window_device.h"
#include "capture/pipe_filter_outputs.h"
#include "media/media_manager.h"
#include "mp4_decode.h"
#include "outputs_test_support.h"
#include "platform/gpu/vk_faults.h"
#include "support/gpu_test.h"
#include "support/log_capture.h"
#include "support/own_x_server.h"

namespace {

using namespace ostrel;
using namespace outputs_test;

bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 8) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance) {
      return false;
    }
  }
  return true;
}

std::string title_for(const char* what) { return std::string(what) + " " + std::to_string(::getpid()); }

// A window's place and size as the X server has them.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placement&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Placement& p) {
    return os << p.width << "x" << p.height << " at " << p.x << "," << p.y;
  }
};

Placement placed(Display* display, ::Window window) {
  XSync(display, False);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, window, &a)) {
    return {};
  }
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

class OutputWindowTest : public ::testing::Test {
protected:
  window_test::User user;
};

// Each write shows the image of the write before; a smaller image makes the
// intermediate texture anew and is stretched over the window.
TEST_F(OutputWindowTest, ShowsEachImageOneWriteBehind) {
  const std::string title = title_for("Window Device");
  auto window = screen::create_window_device(title, {64, 48});
  auto writer = window->make_writer();
  auto second_writer = window->make_writer();
  std::optional<::Window> xid;
  ASSERT_TRUE(eventually([&] { return (xid = find_window(user.display(), title)).has_value(); },
                         [&] { window->poll_events(); }));
  EXPECT_EQ(window->size(), (utils::ImgSize{64, 48}));
  EXPECT_EQ(window->title(), title);
  EXPECT_TRUE(window->is_open());

  const std::array<int, 3> red{230, 0, 0}, blue{0, 0, 230}, green{0, 230, 0};
  writer->write(solid_picture(64, 48, {230, 0, 0, 255}));
  writer->write(solid_picture(64, 48, {0, 0, 230, 255}));
  ASSERT_TRUE(eventually([&] { return near(rgb(screenshot(user.display(), *xid), 32, 24), red); },
                         [&] { window->poll_events(); }))
      << "second write shows the first image";
  second_writer->write(solid_picture(16, 12, {0, 230, 0, 255}));
  ASSERT_TRUE(eventually([&] { return near(rgb(screenshot(user.display(), *xid), 32, 24), blue); },
                         [&] { window->poll_events(); }));
  second_writer->write(solid_picture(16, 12, {0, 230, 0, 255}));
  ASSERT_TRUE(eventually([&] { return near(rgb(screenshot(user.display(), *xid), 60, 44), green); },
                         [&] { window->poll_events(); }))
      << "the small image covers the whole window";

  const int at[2] = {1, 1};
  EXPECT_FALSE(window->mouse_input(false, at));
  EXPECT_FALSE(window->keyboard_input(input::Key_code::A));
  window->set_input_response_time(100);
  EXPECT_EQ(window->input_response_time(), 25u);
  EXPECT_FALSE(window->make_capture());

  window.reset();
  EXPECT_NO_THROW(writer->write(solid_picture(64, 48, {0, 0, 0, 255}))) << "a writer outliving its window";
}

// F or Enter presses toggle the borderless full-screen style; repeats do
// not; the close button changes nothing but calls the close callback.
TEST_F(OutputWindowTest, KeysToggleFullScreenAndCloseOnlyCallsBack) {
  window_test::DisplayLock lock("input"); // a full-screen window covers every other test's window
  const std::string title = title_for("Window Keys");
  auto window = screen::create_window_device(title, {80, 60});
  std::optional<::Window> xid;
  ASSERT_TRUE(eventually([&] { return (xid = find_window(user.display(), title)).has_value(); },
                         [&] { window->poll_events(); }));
  auto& surface = window->surface();
  const auto press = [&](KeySym key, bool down) {
    user.send_keysym(*xid, key, down);
    XSync(user.display(), False);
    for (int i = 0; i < 20; ++i) {
      window->poll_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  press(XK_f, true);
  EXPECT_TRUE(surface.is_borderless());
  EXPECT_EQ(user.property(*xid, "_MOTIF_WM_HINTS").at(2), 0) << "no decorations";
  const Screen* screen = DefaultScreenOfDisplay(user.display());
  EXPECT_EQ(placed(user.display(), *xid), (Placement{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)}))
      << "the display's one monitor, whole";
  press(XK_f, true); // held: a repeat
  EXPECT_TRUE(surface.is_borderless());
  press(XK_f, false);
  EXPECT_TRUE(surface.is_borderless());
  press(XK_Return, true);
  press(XK_Return, false);
  EXPECT_FALSE(surface.is_borderless());
  EXPECT_EQ(placed(user.display(), *xid).width, 80);
  EXPECT_EQ(placed(user.display(), *xid).height, 60);
  press(XK_a, true);
  EXPECT_FALSE(surface.is_borderless());

  user.request_close(*xid);
  press(XK_a, false);
  EXPECT_FALSE(window->is_closed()) << "no callback: nothing happens";
  int closes = 0;
  window->set_close_callback([&] { ++closes; });
  user.request_close(*xid);
  press(XK_a, false);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(window->is_closed());
  EXPECT_TRUE(find_window(user.display(), title).has_value());
}

// An X server of its own, 3840 x 1080 shown on two monitors side by side,
// made this process's display while it lives.
class TwoMonitorServer {
public:
  TwoMonitorServer() {
    if (!server_.ready()) {
      return;
    }
    // Kept open: monitors set by a client go with it.
    display_ = XOpenDisplay(nullptr);
    Display* d = display_;
    if (!d) {
      return;
    }
    for (const auto& [name, x] : {std::pair{"LEFT", 0}, std::pair{"RIGHT", 1920}}) {
      XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
      m->name = XInternAtom(d, name, False);
      m->x = x;
      m->width = 1920;
      m->height = 1080;
      m->mwidth = 520;
      m->mheight = 290;
      XRRSetMonitor(d, DefaultRootWindow(d), m);
      XRRFreeMonitors(m);
    }
    XSync(d, False);
    ready_ = true;
  }
  ~TwoMonitorServer() {
    if (display_) {
      XCloseDisplay(display_);
    }
  }
  bool ready() const { return ready_; }

private:
  window_test::OwnXServer server_{"3840x1080x24"};
  Display* display_ = nullptr;
  bool ready_ = false;
};

media::VideoFrame frame_of(utils::Image image) {
  media::VideoFrame f;
  f.meta.format = image.meta.format;
  f.payload = media::DefaultClone<utils::Image>::make(new utils::Image(std::move(image)));
  return f;
}

// The sink's window opens on record, once; the close button leaves it
// open, a stop closes it, and a window task that fails ends as stopped so
// the next record opens a new window.
TEST_F(OutputWindowTest, SinkWindowOpensOnceClosesOnStopAndRecoversFromAFailedDraw) {
  const std::string title = title_for("Sink Window");
  kelvo::ExtWindowSink sink(title, {96, 64});
  sink.push_frame(frame_of(solid_picture(96, 64, {0, 0, 230, 255})));
  EXPECT_EQ(sink.queued(), 0u) << "not running: dropped";
  EXPECT_TRUE(sink.is_stopped());

  sink.record();
  sink.record();
  EXPECT_TRUE(sink.is_playing());
  ASSERT_TRUE(eventually([&] { return find_window(user.display(), title).has_value(); }));
  // Copy-frames on (the default): the queued copy is upside down.
  sink.push_frame(frame_of(marked_picture(96, 64)));
  const auto xid = find_window(user.display(), title);
  ASSERT_TRUE(xid);
  sink.push_frame(frame_of(marked_picture(96, 64)));
  ASSERT_TRUE(eventually([&] {
    sink.push_frame(frame_of(marked_picture(96, 64)));
    const auto shot = screenshot(user.display(), *xid);
    return near(rgb(shot, 5, 60), {0, 230, 0}, 40) && near(rgb(shot, 48, 5), {0, 0, 255}, 40);
  })) << "flipped: the mark at the bottom left, blue on top";
  user.request_close(*xid);
  // The task reads the window's events between draws: two more draws mean the request was read.
  const std::uint64_t asked = sink.drawn();
  ASSERT_TRUE(eventually([&] {
    sink.push_frame(frame_of(marked_picture(96, 64)));
    return sink.drawn() > asked + 1 || !sink.is_playing();
  }));
  EXPECT_TRUE(sink.is_playing()) << "the close button does not stop the presentation";
  EXPECT_TRUE(find_window(user.display(), title).has_value());

  sink.stop();
  ASSERT_TRUE(eventually([&] { return !find_window(user.display(), title).has_value(); })) << "closed on a stop";

  // A picture the window cannot take ends the task with an error.
  sink.record();
  ASSERT_TRUE(eventually([&] { return find_window(user.display(), title).has_value(); }));
  utils::Image odd(utils::ImgSize{8, 8}, utils::pixel::rgb8);
  sink.push_frame(frame_of(std::move(odd)));
  ASSERT_TRUE(eventually([&] { return sink.is_stopped(); })) << "a failed task does not stay running";
  sink.record();
  EXPECT_TRUE(sink.is_playing());
  ASSERT_TRUE(eventually([&] { return find_window(user.display(), title).has_value(); }));
}

// F fills the monitor the presentation window is on, as the X server has
// it, and draws over all of it; Enter puts it back where and as large as it
// was. A screenshot of the full-screen window is kept beside the test.
TEST(PresentationFullScreen, FillsTheMonitorTheWindowIsOnAndLeavesToItsFormerPlace) {
  TwoMonitorServer server;
  ASSERT_TRUE(server.ready()) << "no X server of the test's own";
  window_test::User user;
  const std::string title = title_for("Full Screen Sink");
  kelvo::ExtWindowSink sink(title, {640, 360});
  sink.set_copy_frames(false); // upright
  sink.record();
  std::optional<::Window> xid;
  ASSERT_TRUE(eventually([&] { return (xid = find_window(user.display(), title)).has_value(); }));
  const auto keep_drawing = [&] {
    sink.push_frame(frame_of(marked_picture(640, 360)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  const auto press = [&](KeySym key) {
    user.send_keysym(*xid, key, true);
    user.send_keysym(*xid, key, false);
    XSync(user.display(), False);
  };
  // The window's task takes keys between draws and may move the window more than once for one key: a draw
  // begun after its first move was seen means the key is dealt with, and the window may be moved again.
  const auto key_done = [&] {
    const std::uint64_t seen = sink.drawn();
    return eventually([&] { return sink.drawn() > seen; }, keep_drawing);
  };
  ASSERT_TRUE(eventually([&] { return sink.drawn() > 0; }, keep_drawing)) << "the window's task draws";
  struct Case {
    Placement windowed, monitor;
  };
  const Case cases[] = {{{200, 150, 640, 360}, {0, 0, 1920, 1080}}, {{2100, 300, 640, 360}, {1920, 0, 1920, 1080}}};
  for (const Case& c : cases) {
    XMoveWindow(user.display(), *xid, c.windowed.x, c.windowed.y);
    ASSERT_TRUE(eventually([&] { return placed(user.display(), *xid) == c.windowed; }, keep_drawing))
        << placed(user.display(), *xid);
    // Work just finished may hold the old buffers a moment longer: the resize waits for the next draws.
    platform::vk::inject_fault(platform::vk::FaultSite::buffers_held, VK_ERROR_UNKNOWN, 3);
    press(XK_f);
    EXPECT_TRUE(eventually([&] { return placed(user.display(), *xid) == c.monitor; }, keep_drawing))
        << placed(user.display(), *xid) << " instead of the monitor's " << c.monitor;
    utils::Image shot;
    EXPECT_TRUE(eventually(
        [&] {
          shot = screenshot(user.display(), *xid);
          return shot.meta.size == utils::ImgSize{1920, 1080} && near(rgb(shot, 20, 20), {0, 255, 0}, 40) &&
                 near(rgb(shot, 1900, 20), {255, 0, 0}, 40) && near(rgb(shot, 1900, 1060), {0, 0, 255}, 40);
        },
        keep_drawing))
        << "the picture covers the whole monitor";
    platform::vk::clear_faults();
    utils::write_png(KELVO_SNAPSHOT_DIR "/presentation_full_screen.png", shot);
    press(XK_Return);
    EXPECT_TRUE(eventually([&] { return placed(user.display(), *xid) == c.windowed; }, keep_drawing))
        << placed(user.display(), *xid);
    ASSERT_TRUE(key_done());
    EXPECT_EQ(placed(user.display(), *xid), c.windowed) << "stays where it was put back";
  }
  EXPECT_TRUE(sink.is_playing());
}

// The presentation window's X server goes away: Xlib would end the process
// from the window's thread; the window ends with its message instead, and
// the program goes on.
TEST(PresentationServerLoss, EndsTheWindowNotTheProgram) {
  auto server = std::make_unique<TwoMonitorServer>();
  ASSERT_TRUE(server->ready()) << "no X server of the test's own";
  const std::string title = title_for("Orphan Sink");
  kelvo::ExtWindowSink sink(title, {320, 180});
  std::mutex mutex;
  std::vector<std::string> reports;
  sink.set_failure_report([&](const std::string& text) {
    std::lock_guard lock(mutex);
    reports.push_back(text);
  });
  const auto keep_drawing = [&] {
    sink.push_frame(frame_of(marked_picture(320, 180)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  sink.record();
  {
    window_test::User user;
    ASSERT_TRUE(eventually([&] { return find_window(user.display(), title).has_value(); }));
    ASSERT_TRUE(eventually([&] { return sink.drawn() > 2; }, keep_drawing));
  }
  server.reset(); // its own connection closed first: only the window's is left
  EXPECT_TRUE(eventually([&] { return sink.is_stopped(); }, keep_drawing)) << "the window goes on";
  std::lock_guard lock(mutex);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Presentation Window Ended: ", 0), 0u) << reports[0];
}

// The presentation filter: the read-back picture reaches the window upright,
// from the frame that drew it; a screenshot is kept beside the test.
class PresentationTest : public test_support::GpuTest {
protected:
  std::shared_ptr<backend::Texture> picture_texture(const utils::Image& image) {
    auto t = ctx->create_texture("pipe colour",
                                 test_support::texture_desc(static_cast<std::uint32_t>(image.meta.size.width),
                                                            static_cast<std::uint32_t>(image.meta.size.height)),
                                 false);
    ctx->update_texture(t, image);
    return t;
  }
  window_test::User user;
  // Without a dimension: the pictures keep their textures' shapes.
  backend::Camera camera = [] {
    backend::Camera bare;
    bare.dimension = {};
    return bare;
  }();
  backend::Screen screen;
};

// Each frame's picture reaches the sink once the GPU has read it, without waiting for the next frame: a
// recording killed while frames come seldom holds the last of them.
TEST_F(PresentationTest, FilterPushesEachFramesPictureWithoutWaitingForTheNextFrame) {
  outputs_test::KeepingSink kept;
  backend::VideoWriteSink filter(&kept, {64, 32});
  EXPECT_THROW(filter.write_target(picture_texture(marked_picture(64, 32))), std::logic_error);
  filter.init(std::make_unique<DeviceOnlyCommon>(*device));
  const auto first = picture_texture(marked_picture(64, 32));
  const auto second = picture_texture(solid_picture(64, 32, {0, 0, 255, 255}));

  backend::Filter::PassTarget in{{first}, nullptr, 1234};
  auto out = filter.process(camera, screen, in);
  EXPECT_EQ(out.color, in.color) << "passed through";
  filter.wait_pushed();
  ASSERT_EQ(kept.frames.size(), 1u) << "the first frame's picture, before any other frame";
  const utils::Image& got = *kept.frames[0].payload;
  EXPECT_EQ(got.meta.size, (utils::ImgSize{64, 32}));
  EXPECT_TRUE(near(rgb(got, 2, 2), {0, 255, 0}, 20)) << "the first frame's mark, top left";
  EXPECT_TRUE(near(rgb(got, 40, 28), {0, 0, 255}, 20));
  EXPECT_EQ(kept.frames[0].meta.shown_at, 1234) << "the time its frame took the scene";
  filter.process(camera, screen, {{second}, nullptr});
  filter.wait_pushed();
  ASSERT_EQ(kept.frames.size(), 2u);
  EXPECT_TRUE(near(rgb(*kept.frames[1].payload, 2, 2), {0, 0, 255}, 20)) << "the second frame's picture";
  filter.process(camera, screen, {{}, nullptr});
  filter.wait_pushed();
  EXPECT_EQ(kept.frames.size(), 2u) << "no colour target: nothing read";
}

// A pipe texture of another size is delivered at the output size, from the same frame.
TEST_F(PresentationTest, FilterDeliversAtTheOutputSize) {
  for (const utils::ImgSize size : {utils::ImgSize{32, 16}, utils::ImgSize{128, 64}}) {
    outputs_test::KeepingSink kept;
    backend::VideoWriteSink filter(&kept, size);
    filter.init(std::make_unique<DeviceOnlyCommon>(*device));
    const auto texture = picture_texture(marked_picture(64, 32));
    filter.process(camera, screen, {{texture}, nullptr});
    filter.wait_pushed();
    ASSERT_EQ(kept.frames.size(), 1u);
    const utils::Image& got = *kept.frames[0].payload;
    EXPECT_EQ(got.meta.size, size);
    EXPECT_TRUE(near(rgb(got, 1, 1), {0, 255, 0}, 20));
    EXPECT_TRUE(near(rgb(got, size.width - 2, size.height - 2), {0, 0, 255}, 20));
  }
}

// A pipe texture of another shape than the output's is fitted without stretching and centred on black: a
// presentation window or a recording of another shape shows round things round.
TEST_F(PresentationTest, FilterFitsAPictureOfAnotherShapeOnBlack) {
  struct Case {
    const char* what;
    utils::ImgSize picture, output;
    std::array<std::uint64_t, 2> bar, mark, bottom; // a point of a black bar, of the mark, of the blue half
  };
  const Case cases[] = {
      {"wide picture, square output: bars above and below", {64, 32}, {48, 48}, {24, 4}, {1, 13}, {46, 34}},
      {"tall picture, wide output: bars left and right", {32, 64}, {64, 32}, {4, 16}, {25, 1}, {38, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(backend::fitted_size(c.picture, c.picture), c.picture);
    outputs_test::KeepingSink kept;
    backend::VideoWriteSink filter(&kept, c.output);
    filter.init(std::make_unique<DeviceOnlyCommon>(*device));
    const auto texture = picture_texture(
        marked_picture(static_cast<std::uint32_t>(c.picture.width), static_cast<std::uint32_t>(c.picture.height)));
    filter.process(camera, screen, {{texture}, nullptr});
    filter.wait_pushed();
    ASSERT_EQ(kept.frames.size(), 1u);
    const utils::Image& got = *kept.frames[0].payload;
    EXPECT_EQ(got.meta.size, c.output);
    const auto at = [&](std::array<std::uint64_t, 2> p) {
      return rgb(got, static_cast<std::uint32_t>(p[0]), static_cast<std::uint32_t>(p[1]));
    };
    EXPECT_TRUE(near(at(c.bar), {0, 0, 0}, 4)) << "black bar";
    EXPECT_TRUE(near(at({c.output.width - 1 - c.bar[0], c.output.height - 1 - c.bar[1]}), {0, 0, 0}, 4))
        << "the other bar";
    EXPECT_TRUE(near(at(c.mark), {0, 255, 0}, 30)) << "the mark, top left of the picture";
    EXPECT_TRUE(near(at(c.bottom), {0, 0, 255}, 30)) << "blue, bottom right of the picture";
  }
  // A picture drawn square but projected for the output's shape (the camera's dimension) fills the output.
  outputs_test::KeepingSink kept;
  backend::VideoWriteSink filter(&kept, {64, 32});
  filter.init(std::make_unique<DeviceOnlyCommon>(*device));
  backend::Camera projected;
  projected.dimension = {128, 64};
  const auto square = picture_texture(marked_picture(64, 64));
  filter.process(projected, screen, {{square}, nullptr});
  filter.wait_pushed();
  ASSERT_EQ(kept.frames.size(), 1u);
  EXPECT_TRUE(near(rgb(*kept.frames[0].payload, 1, 1), {0, 255, 0}, 30)) << "the mark in the corner, no bar";
  EXPECT_TRUE(near(rgb(*kept.frames[0].payload, 62, 30), {0, 0, 255}, 30));
}

TEST_F(PresentationTest, WindowShowsThePipeUpright) {
  auto filter = kelvo::make_ext_window_filter({160, 120});
  EXPECT_EQ(filter->name, "Window Ext Filter");
  EXPECT_FALSE(filter->is_running());
  filter->stop();
  EXPECT_FALSE(filter->is_running()) << "stopping a filter never started";
  filter->init(std::make_unique<DeviceOnlyCommon>(*device));
  filter->start();
  EXPECT_TRUE(filter->is_running());
  const auto texture = picture_texture(marked_picture(320, 240));
  std::optional<::Window> xid;
  ASSERT_TRUE(eventually([&] { return (xid = find_window(user.display(), "Presentation Window")).has_value(); },
                         [&] {
                           filter->process(camera, screen, {{texture}, nullptr});
                         }));
  utils::Image shot;
  ASSERT_TRUE(eventually(
      [&] {
        shot = screenshot(user.display(), *xid);
        return near(rgb(shot, 10, 10), {0, 255, 0}, 30) && near(rgb(shot, 100, 100), {0, 0, 255}, 30);
      },
      [&] {
        filter->process(camera, screen, {{texture}, nullptr});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }))
      << "upright: the mark top left, blue at the bottom";
  utils::write_png(KELVO_SNAPSHOT_DIR "/presentation_window.png", shot);
  filter.reset();
  EXPECT_FALSE(find_window(user.display(), "Presentation Window").has_value()) << "closed with the filter";
}

// A grey w x h picture with a white disc in the middle, of a third of its height in radius.
utils::Image disc_picture(std::uint32_t w, std::uint32_t h) {
  utils::Image image = solid_picture(w, h, {90, 90, 90, 255});
  const double r = h / 3.0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
      if (dx * dx + dy * dy <= r * r) {
        std::fill_n(image.data.data() + y * image.meta.step + x * 4, 3, std::uint8_t{255});
      }
    }
  }
  return image;
}

// Width over height of the white run through the middle of `shot` each way (0 without one).
double disc_aspect(const utils::Image& shot) {
  const auto run = [&](bool across) {
    const std::uint64_t n = across ? shot.meta.size.width : shot.meta.size.height;
    std::uint64_t white = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto p = across ? rgb(shot, i, shot.meta.size.height / 2) : rgb(shot, shot.meta.size.width / 2, i);
      white += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
    }
    return static_cast<double>(white);
  };
  const double down = run(false);
  return down > 0 ? run(true) / down : 0.0;
}

// Asked taller than the screen, then resized by the presenter: every time the picture keeps its shape inside
// the window's real size, with black bars where the shapes differ. A second opening asks its size anew.
TEST_F(PresentationTest, WindowFitsThePictureToItsRealSizeOnEveryResize) {
  // A title of its own, so that the other tests' presentation windows are never taken for it.
  const std::string title = title_for("Fitted Presentation");
  auto sink = std::make_unique<kelvo::ExtWindowSink>(title, utils::ImgSize{1080, 1920});
  sink->set_copy_frames(false);
  auto filter = std::make_unique<kelvo::ExtWindowFilter>(std::move(sink), utils::ImgSize{1080, 1920});
  filter->init(std::make_unique<DeviceOnlyCommon>(*device));
  const auto texture = picture_texture(disc_picture(320, 180));
  const auto keep_drawing = [&] {
    filter->process(camera, screen, {{texture}, nullptr});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  const auto check_window = [&](std::optional<Placement> asked) {
    std::optional<::Window> xid;
    EXPECT_TRUE(eventually([&] { return (xid = find_window(user.display(), title)).has_value(); }, keep_drawing));
    if (!xid) {
      return;
    }
    if (asked) {
      XResizeWindow(user.display(), *xid, static_cast<unsigned>(asked->width), static_cast<unsigned>(asked->height));
      XSync(user.display(), False);
    }
    utils::Image shot;
    const bool fitted = eventually(
        [&] {
          const Placement now = placed(user.display(), *xid);
          if (asked && (now.width != asked->width || now.height != asked->height)) {
            return false;
          }
          shot = screenshot(user.display(), *xid);
          const double aspect = disc_aspect(shot);
          // The picture is 16:9: bars at the sides of a wider window, above and below a taller one.
          const std::uint64_t w = shot.meta.size.width, h = shot.meta.size.height;
          const bool wider = w * 9 > h * 16 + w;
          const bool taller = h * 16 > w * 9 + h;
          const auto bar = wider ? rgb(shot, 1, h / 2) : rgb(shot, w / 2, 1);
          const bool bars_black = !(wider || taller) || near(bar, {0, 0, 0}, 4);
          // Grey beside the disc, inside the picture.
          const std::uint64_t picture_w = std::min(w, h * 16 / 9);
          const bool grey = near(rgb(shot, w / 2 + picture_w * 2 / 5, h / 2), {90, 90, 90}, 12);
          return std::abs(aspect - 1.0) <= 0.03 && bars_black && grey;
        },
        keep_drawing, 10.0);
    EXPECT_TRUE(fitted) << "window " << placed(user.display(), *xid) << ": disc " << disc_aspect(shot) << ":1";
  };
  filter->start();
  {
    SCOPED_TRACE("as opened");
    check_window(std::nullopt);
  }
  for (const Placement size : {Placement{0, 0, 1600, 686}, Placement{0, 0, 1280, 720}, Placement{0, 0, 800, 800}}) {
    SCOPED_TRACE(testing::Message() << "resized to " << size.width << "x" << size.height);
    check_window(size);
  }
  filter->stop();
  ASSERT_TRUE(eventually([&] { return !filter->is_running(); }, keep_drawing));
  filter->set_window_size({480, 640});
  filter->start();
  std::optional<::Window> xid;
  ASSERT_TRUE(eventually([&] { return (xid = find_window(user.display(), title)).has_value(); }, keep_drawing));
  EXPECT_TRUE(eventually(
      [&] {
        const Placement now = placed(user.display(), *xid);
        return now.width == 480 && now.height == 640;
      },
      keep_drawing))
      << "opened again at the size asked then: " << placed(user.display(), *xid);
  check_window(std::nullopt);
  utils::write_png(KELVO_SNAPSHOT_DIR "/presentation_fitted.png", screenshot(user.display(), *xid));
}

// The recorder filter feeds a streamer whose sink is an MP4 recording: the
// pipe's pictures come back from the file in order and upright.
TEST_F(PresentationTest, RecorderFilterRecordsThePipe) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kelvo_record_filter_" + std::to_string(::getpid()) + ".mp4"))
          .string();
  kelvo::win::WriterInfo info{path, mp4_test::video_info(320, 240), {}};
  media::MediaManager manager;
  auto sink = kelvo::create_file_media_sink(info.path, info.video, info.audio);
  auto streamer = manager.create_media_streamer(sink);
  kelvo::RecordFilter filter(streamer, info);
  EXPECT_EQ(filter.name, "Video Recorder");
  filter.init(std::make_unique<DeviceOnlyCommon>(*device));
  streamer->play();
  constexpr int frames = 12;
  for (int i = 0; i <= frames; ++i) {
    // Each pipe frame carries its number; the last one is only drawn.
    filter.process(camera, screen,
                   {{picture_texture(mp4_test::numbered_picture(320, 240, static_cast<std::uint32_t>(i)))}, nullptr});
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  streamer->stop();
  const auto d = mp4_test::decode(path);
  std::filesystem::remove(path);
  ASSERT_GE(d.pictures.size(), static_cast<std::size_t>(frames - 1));
  for (std::size_t i = 0; i < d.pictures.size(); ++i) {
    EXPECT_EQ(mp4_test::read_number(d.pictures[i]), static_cast<int>(i));
  }
  const auto top_left = mp4_test::rgb_at(d.pictures.front(), 80, 30);
  EXPECT_GT(top_left[0], 200) << "upright";
  EXPECT_LT(top_left[2], 30);
}

// A failing allocation or a lost device on the presentation window's thread
// (or its device's queue) ends that window with a message and a log line,
// once; the program's own device keeps drawing and a new window opens.
TEST_F(PresentationTest, AFailingAllocationOrLostDeviceEndsOnlyThePresentationWindow) {
  using platform::vk::FaultSite;
  struct Case {
    const char* name;
    FaultSite site;
    VkResult result;
    bool resize; // else a picture of a new size makes the window's texture anew
  };
  const Case cases[] = {
      {"swap chain made anew", FaultSite::swapchain_create, VK_ERROR_OUT_OF_DEVICE_MEMORY, true},
      {"image", FaultSite::image_create, VK_ERROR_OUT_OF_HOST_MEMORY, false},
      {"acquire", FaultSite::acquire, VK_ERROR_OUT_OF_HOST_MEMORY, false},
      {"present", FaultSite::present, VK_ERROR_DEVICE_LOST, false},
      {"queue submission", FaultSite::submit, VK_ERROR_DEVICE_LOST, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log("screen");
    const std::string title = title_for("Failing Window");
    kelvo::ExtWindowSink sink(title, {160, 120});
    std::mutex mutex;
    std::vector<std::string> reports;
    sink.set_failure_report([&](const std::string& text) {
      std::lock_guard lock(mutex);
      reports.push_back(text);
    });
    sink.record();
    std::optional<::Window> xid;
    ASSERT_TRUE(eventually([&] { return (xid = find_window(user.display(), title)).has_value(); }));
    utils::ImgSize picture{160, 120};
    const auto keep_drawing = [&] {
      sink.push_frame(frame_of(solid_picture(static_cast<std::uint32_t>(picture.width),
                                             static_cast<std::uint32_t>(picture.height), {0, 0, 230, 255})));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    ASSERT_TRUE(eventually([&] { return sink.drawn() > 3; }, keep_drawing));

    platform::vk::inject_fault(c.site, c.result);
    if (c.resize) {
      XResizeWindow(user.display(), *xid, 200, 150);
      XSync(user.display(), False);
    } else {
      picture = {96, 64};
    }
    EXPECT_TRUE(eventually([&] { return sink.is_stopped(); }, keep_drawing)) << "the window goes on";
    platform::vk::clear_faults();
    EXPECT_TRUE(eventually([&] { return !find_window(user.display(), title).has_value(); }));
    {
      std::lock_guard lock(mutex);
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].rfind("Presentation Window Ended: ", 0), 0u) << reports[0];
      EXPECT_EQ(reports[0].find("bad_alloc"), std::string::npos) << reports[0];
      EXPECT_TRUE(log.has_line(reports[0])) << log.text();
    }

    // The program's device still draws and reads back, and the window opens again.
    outputs_test::KeepingSink kept;
    backend::VideoWriteSink filter(&kept, {64, 32});
    filter.init(std::make_unique<DeviceOnlyCommon>(*device));
    const auto texture = picture_texture(marked_picture(64, 32));
    filter.process(camera, screen, {{texture}, nullptr});
    filter.wait_pushed();
    ASSERT_EQ(kept.frames.size(), 1u);
    EXPECT_TRUE(near(rgb(*kept.frames[0].payload, 2, 2), {0, 255, 0}, 20));
    sink.record();
    EXPECT_TRUE(eventually([&] { return find_window(user.display(), title).has_value(); }));
    EXPECT_TRUE(eventually([&] { return sink.drawn() > 1; }, keep_drawing)) << "the new window draws";
  }
}

} // namespace
