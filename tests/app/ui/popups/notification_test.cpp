// The notification box and the input box, worked by clicks and typing in drawn frames.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/notification_popups.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace ostrel::kelvo {
namespace {

// Runs the notification box and the input box inside real ImGui frames and checks what their
// callbacks receive. Each test pushes a pop-up into a queue, draws frames until it can be read,
// presses buttons by their visible label and compares the value stored by the callback. Box joins
// the harness and the queue and passes the queue's run step to each frame and click, since a frame
// drawn without it would show no pop-up. The harness is declared first, so it is destroyed after
// the queue.
struct Box {
  test::ImGuiHarness ui;
  PopupContext popups{nullptr};
  void frame() {
    ui.frame([this] { popups.run(); });
  }
  void click(const std::string& window, const std::string& label) {
    ui.click_label(window, label, [this] { popups.run(); });
  }
};

TEST(NotificationBox, ButtonsAnswerTrueForTheFirstAndFalseForTheSecond) {
  struct Case {
    std::optional<std::string> second;
    std::string press;
    bool answer;
  };
  for (const Case& c : {Case{std::nullopt, "OK", true}, Case{"No", "Yes", true}, Case{"No", "No", false}}) {
    Box box;
    std::vector<bool> answers;
    box.popups.push(std::make_unique<NotificationBox>(
        NotificationInfo{"Close Kelvo", "Close the editor? 100% sure %s", c.second ? "Yes" : "OK", c.second},
        [&](bool answer) { answers.push_back(answer); }));
    box.frame();
    box.frame();
    // The text holds a percent sign and %s, so it matches only if the box draws it literally and
    // not as a format string.
    EXPECT_TRUE(box.ui.shows("Close the editor? 100% sure %s"));
    if (!c.second) {
      // find throws when no item has the label, which proves that no second button was drawn.
      EXPECT_THROW(box.ui.find("Close Kelvo", "No", [&] { box.popups.run(); }), std::runtime_error);
    }
    box.click("Close Kelvo", c.press);
    EXPECT_EQ(answers, std::vector<bool>{c.answer}) << c.press;
    box.frame();
    EXPECT_EQ(box.popups.size(), 0U);
  }
}

TEST(InputBoxPopUp, ConfirmReturnsEveryFieldInOrderWithTheMaskedOneHidden) {
  Box box;
  std::optional<std::vector<std::string>> result;
  box.popups.push(
      std::make_unique<InputBoxPopUp>(InputBoxInfo{"Relay Login", {{"User", 0}, {"Password", 1}}, "Connect", "Cancel"},
                                      [&](std::vector<std::string> texts) { result = std::move(texts); }));
  auto step = [&] { box.popups.run(); };
  box.frame();
  box.frame();
  for (const auto& [label, typed] : {std::pair{"User", "presenter"}, std::pair{"Password", "s3cret%d"}}) {
    box.ui.click_label("Relay Login", label, step);
    for (const char* ch = typed; *ch != '\0'; ++ch) {
      // The typed text is plain ASCII, so each char is its own code point; one character goes in
      // per frame.
      box.ui.io().AddInputCharacter(static_cast<unsigned>(*ch));
      box.frame();
    }
  }
  box.frame();
  EXPECT_TRUE(box.ui.shows("presenter"));
  EXPECT_FALSE(box.ui.shows("s3cret")) << "the masked field shows no typed character";
  box.click("Relay Login", "Connect");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (std::vector<std::string>{"presenter", "s3cret%d"}));
}

TEST(InputBoxPopUp, CancelReturnsNothingAndWithoutACancelLabelOnlyConfirmLeaves) {
  Box box;
  std::optional<std::vector<std::string>> result;
  box.popups.push(std::make_unique<InputBoxPopUp>(InputBoxInfo{"Rename", {{"Name", 0}}, "Done", "Cancel"},
                                                  [&](std::vector<std::string> texts) { result = std::move(texts); }));
  box.frame();
  box.click("Rename", "Cancel");
  // A filled optional holding an empty vector means the callback ran on Cancel; an unset one would
  // mean it did not run.
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());

  Box only;
  std::optional<std::vector<std::string>> confirmed;
  only.popups.push(
      std::make_unique<InputBoxPopUp>(InputBoxInfo{"Name It", {{"Name", 0}}, "Done", std::nullopt},
                                      [&](std::vector<std::string> texts) { confirmed = std::move(texts); }));
  only.frame();
  EXPECT_THROW(only.ui.find("Name It", "Cancel", [&] { only.popups.run(); }), std::runtime_error);
  auto& io = only.ui.io();
  io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = true; // no key closes it
  only.frame();
  io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = false;
  only.frame();
  EXPECT_EQ(only.popups.size(), 1U);
  only.click("Name It", "Done");
  ASSERT_TRUE(confirmed);
  // Confirming an untouched field gives one empty string, so the caller can tell it from Cancel's
  // empty vector.
  EXPECT_EQ(*confirmed, std::vector<std::string>{""});
}

} // namespace
} // namespace ostrel::kelvo
