// The frame guard: a failure escaping a widget or pop-up mid-frame is logged, the frame still ends cleanly, and
// one "error" pop-up tells the user, not one per frame.

#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "app/ui/frame_guard.h"
#include "app/ui/layout_manager.h"
#include "app/ui/popup.h"
#include "base/logger.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace ostrel::kelvo {
namespace {

// Throws with a group and an id still open, so the frame can end cleanly only if someone else
// unwinds ImGui's stacks. Clearing fail lets the same widget draw to its end.
class ThrowingWidget : public WidgetInterface {
public:
  ThrowingWidget() : WidgetInterface("Broken") {}
  bool fail = true;

protected:
  void run_widgets() override {
    ImGui::BeginGroup();
    ImGui::PushID("row");
    ImGui::TextUnformatted("half drawn");
    if (fail) {
      throw std::runtime_error("No Sampler 99");
    }
    ImGui::PopID();
    ImGui::EndGroup();
  }
};

class ThrowingPopUp : public IPopUp {
public:
  ThrowingPopUp() : IPopUp("Bad Preset", true) {}

protected:
  void exec_code() override { throw std::invalid_argument("Pluing Flt not available"); }
};

// Adds a sink to the running logger and takes the same one out again at the end, leaving the other
// sinks in place. The ring keeps the last 64 messages, so count() sees no older ones.
struct LogCapture {
  LogCapture() : sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    sink->set_pattern("%l %v");
    utils::get_logger()->sinks().push_back(sink);
  }
  ~LogCapture() {
    auto& sinks = utils::get_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
  }
  // Counts matching lines, not matches: a line holding the text twice counts once.
  std::size_t count(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& line : sink->last_formatted()) {
      n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
  }
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

TEST(FrameGuard, AWidgetThrowingEveryFrameEndsTheFrameCleanlyAndShowsOneErrorUntilDismissed) {
  LogCapture log;
  test::ImGuiHarness ui;
  PopupContext popups(nullptr);
  FrameGuard guard(popups);
  LayoutManager layouts;
  auto widget = std::make_shared<ThrowingWidget>();
  layouts.add_widget(widget, "Debug");
  // Widgets and pop-ups are guarded separately, so a failing widget does not stop the pop-up that
  // reports it from being drawn.
  auto frame = [&] {
    guard.run("widgets", [&] { layouts.run_widgets(); });
    guard.run("pop-ups", [&] { popups.run(); });
  };
  ui.frames(5, frame); // an unbalanced stack would fail an ImGui assertion at Render
  // Five failures in five frames, yet one pop-up and one log line. This is checked before
  // click_label, which runs many more frames.
  EXPECT_EQ(guard.caught(), 5U);
  EXPECT_EQ(popups.size(), 1U);
  EXPECT_EQ(popups.front_title(), "error");
  EXPECT_TRUE(ui.shows("No Sampler 99"));
  EXPECT_EQ(log.count("error user interface: widgets failed: No Sampler 99"), 1U);

  ui.click_label("error", "OK", frame);
  ui.frame(frame);
  EXPECT_EQ(popups.size(), 1U) << "a failure still happening after the dismissal is shown again";
  // Cleared before the second dismissal, so nothing queues a new error and the queue can empty.
  widget->fail = false;
  ui.click_label("error", "OK", frame);
  ui.frames(2, frame);
  EXPECT_EQ(popups.size(), 0U);
  EXPECT_TRUE(ui.shows("half drawn"));
}

TEST(FrameGuard, AThrowingPopUpLeavesTheQueueAndTheNextOneStillOpens) {
  test::ImGuiHarness ui;
  PopupContext popups(nullptr);
  FrameGuard guard(popups);
  popups.push(std::make_unique<ThrowingPopUp>());
  popups.push(std_popups::make_info_popup("queued behind", 0));
  auto frame = [&] { guard.run("pop-ups", [&] { popups.run(); }); };
  ui.frame(frame);
  EXPECT_EQ(guard.caught(), 1U);
  // The throwing pop-up is gone; what remains is the info pop-up in front and the error report
  // behind it, which shows once info is dismissed.
  ASSERT_EQ(popups.size(), 2U);
  EXPECT_EQ(popups.front_title(), "info");
  ui.frames(2, frame);
  EXPECT_TRUE(ui.shows("queued behind"));
  ui.click_label("info", "OK", frame);
  ui.frames(2, frame);
  EXPECT_TRUE(ui.shows("Pluing Flt not available"));
}

} // namespace
} // namespace ostrel::kelvo
