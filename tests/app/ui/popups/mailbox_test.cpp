// The user-interface thread's mailbox: answers from other threads run on the draining thread, in order, only
// while their receiver lives; an answer for a pop-up destroyed meanwhile is dropped, never written into it.

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/popup.h"
#include "app/ui/ui_mailbox.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace ostrel::kelvo {
namespace {

TEST(UIMailbox, AnswersFromAnotherThreadRunOnTheDrainingThreadInOrder) {
  UIMailbox mailbox;
  auto token = mailbox.open();
  std::vector<int> got;
  std::vector<std::thread::id> ran_on;
  std::thread worker([address = token.address(), &got, &ran_on] {
    for (int i = 0; i < 100; ++i) {
      address.post([i, &got, &ran_on] {
        got.push_back(i);
        ran_on.push_back(std::this_thread::get_id());
      });
    }
  });
  worker.join();
  EXPECT_TRUE(got.empty()); // nothing runs before the drain
  EXPECT_EQ(mailbox.drain(), 100U);
  ASSERT_EQ(got.size(), 100U);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(got[i], i);
    EXPECT_EQ(ran_on[i], std::this_thread::get_id());
  }
  EXPECT_EQ(mailbox.pending(), 0U);
}

TEST(UIMailbox, MessagesForAGoneReceiverAreDroppedAndAGoneMailboxTakesNothing) {
  UIMailbox::Address late;
  {
    UIMailbox mailbox;
    auto kept = mailbox.open();
    int runs = 0;
    {
      auto gone = mailbox.open();
      gone.address().post([&] { ++runs; });
      kept.address().post([&] { runs += 10; });
    }
    EXPECT_EQ(mailbox.drain(), 1U);
    EXPECT_EQ(runs, 10);
    EXPECT_EQ(mailbox.dropped(), 1U);
    late = kept.address();
  }
  EXPECT_FALSE(late.post([] { FAIL() << "ran after the mailbox was gone"; }));
}

TEST(UIMailbox, AThrowingMessageGoesToTheCallerAndTheRestWaitForTheNextDrain) {
  UIMailbox mailbox;
  auto token = mailbox.open();
  std::vector<int> got;
  token.address().post([&] { got.push_back(1); });
  token.address().post([] { throw std::runtime_error("bad answer"); });
  token.address().post([&] { got.push_back(3); });
  EXPECT_THROW(mailbox.drain(), std::runtime_error);
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_EQ(mailbox.drain(), 1U);
  EXPECT_EQ(got, (std::vector<int>{1, 3}));
}

// A pop-up whose folder field is filled by a dialog answer from another thread, the way every read-only path
// field of the editor is filled.
class FolderPopUp : public IPopUp {
public:
  explicit FolderPopUp(bool* destroyed) : IPopUp("Save Workspace", true), destroyed_(destroyed) { folder_.fill('\0'); }
  ~FolderPopUp() override { *destroyed_ = true; }

  // What the dialog's polling thread is handed: a function that sends the answer to this pop-up.
  std::function<void(std::string&&)> answer_sink() {
    return reply_address().relay<std::string>(
        [this](std::string path) { std::strncpy(folder_.data(), path.c_str(), folder_.size() - 1); });
  }
  bool close_now = false;

protected:
  void exec_code() override {
    ImGui::InputText("Folder", folder_.data(), folder_.size(), ImGuiInputTextFlags_ReadOnly);
    if (close_now) {
      close();
    }
  }

private:
  std::array<char, 300> folder_;
  bool* destroyed_;
};

TEST(UIMailbox, ADialogAnswerReachesItsOpenPopUpAndIsDroppedOnceThePopUpIsGone) {
  test::ImGuiHarness ui;
  PopupContext popups(nullptr);
  bool destroyed = false;
  auto owned = std::make_unique<FolderPopUp>(&destroyed);
  FolderPopUp* popup = owned.get();
  popups.push(std::move(owned));
  auto frame = [&] {
    popups.mailbox().drain();
    popups.run();
  };
  ui.frames(2, frame);

  std::thread([sink = popup->answer_sink()]() mutable { sink("/home/presenter/shows/é"); }).join();
  ui.frames(2, frame);
  EXPECT_TRUE(ui.shows("/home/presenter/shows/é"));

  // The user cancels while the second dialog is still out; its answer then arrives for a freed pop-up.
  auto late_sink = popup->answer_sink();
  popup->close_now = true;
  ui.frame(frame);
  ASSERT_TRUE(destroyed);
  std::thread([&late_sink] { late_sink("/somewhere/else"); }).join();
  EXPECT_EQ(popups.mailbox().pending(), 1U);
  ui.frame(frame);
  EXPECT_EQ(popups.mailbox().pending(), 0U);
  EXPECT_EQ(popups.mailbox().dropped(), 1U);
}

} // namespace
} // namespace ostrel::kelvo
