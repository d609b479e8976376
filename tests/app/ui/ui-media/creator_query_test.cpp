// A creator's questions asked from its import thread and answered by a user clicking the pop-ups by label: the
// choice list, the file pop-up with its dialog answered from the dialog's own thread, and answers that arrive
// after their pop-up has gone.

#include <chrono>
#include <future>
#include <list>
#include <thread>

#include <gtest/gtest.h>

#include "app/media_assets/creators/register_creators.h"
#include "app/ui/creator_query_popups.h"
#include "media_ui_fixture.h"

namespace ostrel::kelvo {
namespace {

using test::editor_frame;
using test::frames_until;

class CreatorQuery : public ::testing::Test {
protected:
  // A failed step leaves its question unanswered: emptying the queue breaks its promise, so no test waits forever.
  void TearDown() override { owned_popups.reset(); }

  // Asks on a thread of its own, as a creator's import does.
  std::future<std::optional<std::size_t>>& ask_choice(std::vector<std::string> items) {
    // The items are captured by copy because the parameter ends when this function returns, while
    // the thread may still be reading it.
    return choices.emplace_back(std::async(std::launch::async, [this, items] { return query.choose_one(items); }));
  }
  std::future<std::optional<std::string>>& ask_file() {
    return files.emplace_back(std::async(std::launch::async, [this] { return query.choose_file(); }));
  }

  std::shared_ptr<test::TestService> service = std::make_shared<test::TestService>();
  // Held by pointer so TearDown can destroy the queue before the members go. The futures below are
  // destroyed first, and one from std::async waits for its thread, which would still be waiting
  // for an answer if the queue were alive.
  std::unique_ptr<PopupContext> owned_popups = std::make_unique<PopupContext>(service);
  // Dangles once TearDown has reset the owner, so only test bodies may use it.
  PopupContext& popups = *owned_popups;
  source_creator::SourceCreatorImQuery query{&popups};
  // A list keeps the returned references valid when another question is added. The test with two
  // creators still reads its first future after asking the second; a vector could have moved it.
  std::list<std::future<std::optional<std::size_t>>> choices;
  std::list<std::future<std::optional<std::string>>> files;
  ostrel::test::ImGuiHarness gui;
  ostrel::test::ImGuiHarness::Body frame = editor_frame(popups);

  bool showing(const std::string& title) {
    // The question arrives from another thread, so frames are run until its pop-up is at the
    // front. False means it never came, and callers stop there instead of clicking.
    if (!frames_until(gui, frame, [&] { return popups.front_title() == title; })) {
      return false;
    }
    // An auto-sized window takes its size over its first frames.
    gui.frames(3, frame);
    return true;
  }
};

TEST_F(CreatorQuery, ChoiceIsAnsweredByTheClickedLineOrNoneOnClose) {
  const std::vector<std::string> cameras{"Desk Cam", "Room Cam", "Desk Cam"};
  auto& second = ask_choice(cameras);
  ASSERT_TRUE(showing("Selection PopUp"));
  gui.frame(frame);
  EXPECT_TRUE(gui.shows("Desk Cam")) << gui.text();
  EXPECT_TRUE(gui.shows("Room Cam"));
  // ImGui hides what follows "##" but hashes it into the item's id. The number is the line's
  // position, so "Room Cam##1" is the second line and the answer is 1.
  gui.click_label("Selection PopUp", "Room Cam##1", frame);
  // get() blocks this thread, which also draws the frames, so it may only be called after the
  // click that answers.
  EXPECT_EQ(second.get(), std::optional<std::size_t>(1));
  // The third line has the first one's name and still answers its own position.
  auto& third = ask_choice(cameras);
  ASSERT_TRUE(showing("Selection PopUp"));
  gui.click_label("Selection PopUp", "Desk Cam##2", frame);
  EXPECT_EQ(third.get(), std::optional<std::size_t>(2));

  auto& none = ask_choice({});
  ASSERT_TRUE(showing("Selection PopUp"));
  gui.frame(frame);
  EXPECT_EQ(gui.text().find("Cam"), std::string::npos) << "no choices: only Close";
  gui.click_label("Selection PopUp", "Close", frame);
  // Closing gives no value at all, which the creator can tell apart from position 0.
  EXPECT_EQ(none.get(), std::nullopt);
  gui.frames(2, frame);
  EXPECT_EQ(popups.size(), 0u);
}

TEST_F(CreatorQuery, FileComesFromTheDialogThroughTheMailbox) {
  auto& file = ask_file();
  ASSERT_TRUE(showing("File Selection PopUp"));
  // Nothing has been chosen yet, so this click brings up the warning and leaves the question open.
  gui.click_label("File Selection PopUp", "Import", frame);
  gui.frame(frame);
  EXPECT_TRUE(gui.shows("Color File cannot be empty. Nothing imported.")) << gui.text();
  gui.click_label("Filename Empty Warning", "OK", frame);
  EXPECT_EQ(popups.front_title(), "File Selection PopUp") << "the pop-up stays open";

  gui.click_label("File Selection PopUp", "Choose File", frame);
  ASSERT_EQ(service->requests.size(), 1u);
  EXPECT_EQ(service->requests[0].title, "Choose Color File");
  EXPECT_TRUE(service->requests[0].is_file);
  EXPECT_EQ(service->requests[0].default_folder, service->default_dir);
  EXPECT_EQ(service->requests[0].file_type, 0);
  service->answer_dialog("/media/talks/intro.mkv");
  EXPECT_EQ(popups.mailbox().pending(), 1u) << "the answer waits for the user-interface thread";
  // This frame takes the answer out of the mailbox and shows the path in the pop-up; Import then
  // passes on that path.
  gui.frame(frame);
  EXPECT_TRUE(gui.shows("/media/talks/intro.mkv")) << gui.text();
  gui.click_label("File Selection PopUp", "Import", frame);
  EXPECT_EQ(file.get(), std::optional<std::string>("/media/talks/intro.mkv"));
}

TEST_F(CreatorQuery, AnAnswerAfterThePopUpHasGoneIsDropped) {
  auto& file = ask_file();
  ASSERT_TRUE(showing("File Selection PopUp"));
  gui.click_label("File Selection PopUp", "Choose File", frame);
  // Close answers the creator at once with no value, although the dialog opened by the click
  // before is still unanswered.
  gui.click_label("File Selection PopUp", "Close", frame);
  EXPECT_EQ(file.get(), std::nullopt);
  gui.frames(2, frame);
  ASSERT_EQ(popups.size(), 0u);
  service->answer_dialog("/late/answer.mkv");
  // The late answer is only judged when a frame takes the mail: its pop-up is gone by then, so it
  // is counted as dropped.
  gui.frame(frame);
  EXPECT_EQ(popups.mailbox().dropped(), 1u);
}

TEST_F(CreatorQuery, TwoCreatorsAskingAtOnceAreAnsweredOneAfterTheOther) {
  auto& first = ask_choice({"Monitor 1"});
  // Waiting for the first pop-up before asking again fixes the order of the two questions, whose
  // threads could otherwise post in either order.
  ASSERT_TRUE(showing("Selection PopUp"));
  auto& second = ask_choice({"Window A", "Window B"});
  // Both pop-ups have the same title, so only the queue's size shows that the second question has
  // arrived behind the first.
  ASSERT_TRUE(frames_until(gui, frame, [&] { return popups.size() == 2; }));
  gui.click_label("Selection PopUp", "Monitor 1##0", frame);
  EXPECT_EQ(first.get(), std::optional<std::size_t>(0));
  ASSERT_TRUE(showing("Selection PopUp"));
  gui.click_label("Selection PopUp", "Window B##1", frame);
  EXPECT_EQ(second.get(), std::optional<std::size_t>(1));
}

TEST_F(CreatorQuery, AQuestionLeftUnansweredEndsWithABrokenPromise) {
  // Declared outside the block so that it outlives the queue. Inside, after the queue, its
  // destructor would wait for the thread while the queue still held the unanswered question.
  std::future<std::optional<std::size_t>> asked;
  {
    auto owner = std::make_shared<test::TestService>();
    PopupContext short_lived(owner);
    source_creator::SourceCreatorImQuery asking(&short_lived);
    asked = std::async(std::launch::async, [&] { return asking.choose_one({"Cam"}); });
    // A size of 1 means the question has left the mailbox and sits in the queue, so this covers a
    // queued pop-up rather than waiting mail.
    ASSERT_TRUE(frames_until(gui, editor_frame(short_lived), [&] { return short_lived.size() == 1; }));
  }
  try {
    asked.get();
    ADD_FAILURE() << "an unanswered question must not answer";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
}

TEST_F(CreatorQuery, AQuestionReachesTheQueueOnlyWhenTheUserInterfaceThreadTakesItsMail) {
  auto& asked = ask_choice({"Cam"});
  ASSERT_TRUE(frames_until(
      gui, [] {}, [&] { return popups.mailbox().pending() == 1; }));
  EXPECT_EQ(popups.size(), 0u) << "the import thread must not touch the queue itself";
  // Draining on the test's thread, which plays the user-interface thread, moves the question into
  // the queue without drawing a frame.
  popups.mailbox().drain();
  EXPECT_EQ(popups.front_title(), "Selection PopUp");
  ASSERT_TRUE(showing("Selection PopUp"));
  gui.click_label("Selection PopUp", "Cam##0", frame);
  EXPECT_EQ(asked.get(), std::optional<std::size_t>(0));
}

// The queue goes before the question is asked, or while it waits in the mailbox: either way the import ends with
// the broken-promise error instead of writing into the gone queue.
TEST(CreatorQueryAfterTheQueue, AQuestionToAGoneQueueEndsWithABrokenPromise) {
  for (const bool posted_first : {false, true}) {
    SCOPED_TRACE(posted_first ? "queue gone with the question in its mailbox" : "queue gone before the question");
    auto owner = std::make_shared<test::TestService>();
    auto popups = std::make_unique<PopupContext>(owner);
    source_creator::SourceCreatorImQuery query(popups.get());
    // Declared after the query, so it is destroyed first and waits for the thread before the query
    // goes.
    std::future<std::optional<std::string>> asked;
    if (posted_first) {
      asked = std::async(std::launch::async, [&] { return query.choose_file(); });
      // No frame runs here, so the question stays in the mailbox once posted and the queue is
      // destroyed with it inside.
      while (popups->mailbox().pending() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      popups.reset();
    } else {
      popups.reset();
      asked = std::async(std::launch::async, [&] { return query.choose_file(); });
    }
    try {
      asked.get();
      ADD_FAILURE() << "a question nobody can see must not answer";
    } catch (const std::future_error& e) {
      EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
  }
}

TEST(FileSelectPopUp, ALongPathIsCutToTheBuffer) {
  ostrel::test::ImGuiHarness gui;
  // No future is taken from this promise: the test looks only at the name the pop-up keeps.
  std::promise<std::optional<std::string>> promise;
  FileSelectPopUp popup(std::move(promise));
  const std::string path = "/" + std::string(399, 'a');
  popup.file_chosen({true, "OK", path});
  // The path has 400 characters, a slash and 399 letters; the first 299 are kept.
  EXPECT_EQ(popup.file_name(), path.substr(0, 299));
  // The path is not empty here, so it is the failed flag alone that keeps the old name.
  popup.file_chosen({false, "failed", "/other"});
  EXPECT_EQ(popup.file_name(), path.substr(0, 299)) << "a failed dialog leaves the name";
}

TEST(CreatorLists, TheEditorOffersItsCreatorsInOrder) {
  std::vector<std::unique_ptr<ISourceCreator>> sources;
  std::vector<std::unique_ptr<ISinkCreator>> sinks;
  register_source_creators(sources);
  register_sink_creators(sinks);
  // Both lists start empty, so the sizes count what registration added. They are asserted first
  // because the lines after them index into the lists.
  ASSERT_EQ(sources.size(), 6u);
  EXPECT_EQ(sources[1]->get_name(), "File Source");
  ASSERT_EQ(sinks.size(), 2u);
  EXPECT_EQ(sinks[0]->get_name(), "File Sink");
}

} // namespace
} // namespace ostrel::kelvo
