// The pop-up queue: one pop-up at a time, in order, opened and removed across frames; information pop-ups; the
// result events; and pushes and completions from other threads.

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/popup.h"
#include "app/ui/ui_event.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace ostrel::kelvo {
namespace {

using test::ImGuiHarness;

// A pop-up that records its frames and closes when told to.
class ScriptedPopUp : public IPopUp {
public:
  // The counter belongs to the test and must outlive the pop-up; null means that no frames are
  // counted.
  ScriptedPopUp(std::string title, bool modal, int* drawn = nullptr) : IPopUp(std::move(title), modal), drawn_(drawn) {}
  bool close_now = false;

protected:
  void exec_code() override {
    if (drawn_) {
      ++*drawn_;
    }
    ImGui::TextUnformatted(get_title().c_str());
    if (close_now) {
      close();
    }
  }

private:
  int* drawn_;
};

TEST(PopupQueue, ThreePushesShowOneAtATimeInOrder) {
  ImGuiHarness ui;
  PopupContext popups(nullptr);
  popups.push(std_popups::make_info_popup("first message", 0));
  popups.push(std_popups::make_info_popup("second message", 1));
  popups.push(std_popups::make_info_popup("third message", 2));
  auto step = [&] { popups.run(); };

  ui.frames(2, step);
  EXPECT_TRUE(ui.shows("first message"));
  EXPECT_FALSE(ui.shows("second message"));
  // The size includes the pop-up on screen: one shown and two waiting give 3.
  EXPECT_EQ(popups.size(), 3U);

  ui.click_label("info", "OK", step);
  EXPECT_EQ(popups.size(), 2U);
  // The closed pop-up leaves the queue during the click, so the second one is at the front before
  // its text is looked for.
  EXPECT_EQ(popups.front_title(), "warn");
  ui.frames(2, step);
  EXPECT_TRUE(ui.shows("second message"));
  EXPECT_FALSE(ui.shows("third message"));

  ui.click_label("warn", "OK", step);
  ui.frames(2, step);
  EXPECT_TRUE(ui.shows("third message"));
  ui.click_label("error", "OK", step);
  ui.frame(step);
  EXPECT_EQ(popups.size(), 0U);
  EXPECT_EQ(ui.text(), "");
}

TEST(PopupQueue, InfoTitlesByKindAndMessagesShownLiterally) {
  // Kinds 0 and 1 have their own titles; 2 and values outside the range, such as 5 and -1, give
  // "error".
  const std::map<int, std::string> titles{{0, "info"}, {1, "warn"}, {2, "error"}, {5, "error"}, {-1, "error"}};
  for (const auto& [kind, title] : titles) {
    auto popup = std_popups::make_info_popup("x", kind);
    EXPECT_EQ(popup->get_title(), title) << kind;
    EXPECT_TRUE(popup->is_modal());
  }
  ImGuiHarness ui;
  PopupContext popups(nullptr);
  // Passed as a format string, this text would make ImGui read arguments that do not exist, so the
  // message must go through as plain text.
  popups.push(std_popups::make_info_popup("100% done, %s %d %n", 0));
  ui.frames(2, [&] { popups.run(); });
  EXPECT_TRUE(ui.shows("100% done, %s %d %n"));
}

TEST(PopupQueue, PushedBeforeThePopUpStepOpensInThatFrameAfterItInTheNext) {
  ImGuiHarness ui;
  PopupContext popups(nullptr);
  int drawn = 0;
  ui.frame([&] {
    popups.push(std::make_unique<ScriptedPopUp>("early", true, &drawn));
    popups.run();
  });
  EXPECT_EQ(drawn, 1);

  PopupContext later(nullptr);
  int late_drawn = 0;
  ui.frame([&] {
    later.run();
    later.push(std::make_unique<ScriptedPopUp>("late", true, &late_drawn));
  });
  EXPECT_EQ(late_drawn, 0);
  ui.frame([&] { later.run(); });
  EXPECT_EQ(late_drawn, 1);
}

TEST(PopupQueue, NonModalDismissedByAnOutsideClickIsRemovedThatFrameNextOpensAfter) {
  ImGuiHarness ui;
  PopupContext popups(nullptr);
  int list_drawn = 0;
  int next_drawn = 0;
  popups.push(std::make_unique<ScriptedPopUp>("Sources List", false, &list_drawn));
  popups.push(std::make_unique<ScriptedPopUp>("next", true, &next_drawn));
  auto step = [&] { popups.run(); };
  ui.frames(3, step);
  EXPECT_GT(list_drawn, 0);

  // A press outside the pop-up closes it in ImGui at the end of that frame; the queue notices in the next one,
  // removes it there, and the next pop-up opens in the frame after.
  ui.io().MousePos = ImVec2(1200, 700);
  ui.frame(step);
  ui.io().MouseDown[0] = true;
  ui.frame(step);
  EXPECT_EQ(popups.size(), 2U);
  ui.io().MouseDown[0] = false;
  ui.frame(step);
  EXPECT_EQ(popups.size(), 1U);
  EXPECT_EQ(next_drawn, 0);
  ui.frame(step);
  EXPECT_EQ(next_drawn, 1);
}

TEST(PopupQueue, AModalThatImGuiDroppedOpensAgainUntilItClosesItself) {
  ImGuiHarness ui;
  PopupContext popups(nullptr);
  int drawn = 0;
  auto owned = std::make_unique<ScriptedPopUp>("modal", true, &drawn);
  // The raw pointer stays usable while the queue owns the pop-up; it must not be used after the
  // closing frame below has removed it.
  ScriptedPopUp* popup = owned.get();
  popups.push(std::move(owned));
  auto step = [&] { popups.run(); };
  ui.frames(2, step);
  ASSERT_EQ(drawn, 2);

  ui.frame([&] {
    // Closes the pop-up behind the queue's back, before run, so run finds it gone from ImGui in
    // this frame. Nothing is drawn (the count stays at 2), the open request is set again, and the
    // next frame brings the count to 3.
    ImGui::ClosePopupToLevel(0, false);
    popups.run();
  });
  EXPECT_EQ(drawn, 2);
  EXPECT_TRUE(popup->is_open_requested());
  ui.frame(step);
  EXPECT_EQ(drawn, 3);

  popup->close_now = true;
  ui.frame(step);
  EXPECT_EQ(popups.size(), 0U);
}

TEST(UIEvent, ACompletionTwiceBeforeThePollKeepsTheLastValueTakenOnce) {
  UIEvent<std::string> event;
  int completions = 0;
  // The callback runs once per completion, while the event holds a single value: two completions
  // give a count of 2, and the second value replaces the first.
  event.on_complete = [&](UIEvent<std::string>&) { ++completions; };
  auto future = event.get_future();
  EXPECT_FALSE(future->take());
  event.complete("first");
  event.complete("second");
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(future->take(), "second");
  EXPECT_FALSE(future->take());
  EXPECT_FALSE(future->is_waiting());
}

// Pushes and completions from worker threads while the user-interface thread runs frames: every pop-up is shown
// exactly once, each thread's in its pushing order, and the future hands over a whole value.
TEST(PopupQueue, PushesAndCompletionsFromWorkerThreadsAreHandedOverSafely) {
  ImGuiHarness ui;
  PopupContext popups(nullptr);
  constexpr int threads = 4;
  constexpr int per_thread = 40;
  // One log per worker, sized before the threads start: the pop-ups keep pointers to these
  // elements, so the outer vector must not grow. The logs are written in drawn frames, on the
  // thread that runs them, and need no lock.
  std::vector<std::vector<int>> shown(threads);
  // Closes in its first frame, so a number logged twice would mean that a pop-up was shown twice.
  struct Counted : IPopUp {
    Counted(std::vector<int>* log, int n) : IPopUp("job " + std::to_string(n), true), log_(log), n_(n) {}
    void exec_code() override {
      log_->push_back(n_);
      close();
    }
    std::vector<int>* log_;
    int n_;
  };
  UIEvent<std::vector<int>> event;
  auto future = event.get_future();
  std::atomic<int> started{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      ++started;
      for (int i = 0; i < per_thread; ++i) {
        popups.push(std::make_unique<Counted>(&shown[t], i));
        // All 64 elements hold the same number, so a value mixed from two completions could show
        // as a first and last element that differ.
        event.complete(std::vector<int>(64, i));
      }
    });
  }
  int seen_values = 0;
  // The frame limit ends the loop if a pop-up is lost; 4 threads with 40 pushes each need 160
  // logged pop-ups to leave it early.
  for (int frame = 0; frame < 10000; ++frame) {
    ui.frame([&] { popups.run(); });
    if (auto value = future->take()) {
      ++seen_values;
      EXPECT_EQ(value->size(), 64U);
      EXPECT_EQ(value->front(), value->back());
    }
    std::size_t total = 0;
    for (const auto& s : shown) {
      total += s.size();
    }
    if (total == threads * per_thread) {
      break;
    }
  }
  // The last pop-up may be shown before its worker has finished the completion that follows the
  // push, so the threads are joined before the event and the logs go away.
  for (auto& worker : workers) {
    worker.join();
  }
  for (const auto& log : shown) {
    ASSERT_EQ(log.size(), static_cast<std::size_t>(per_thread));
    for (int i = 0; i < per_thread; ++i) {
      EXPECT_EQ(log[i], i);
    }
  }
  EXPECT_LE(seen_values, 1); // taken once, however many completions came
}

} // namespace
} // namespace ostrel::kelvo
