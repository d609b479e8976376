/*
 * Runs PortalChooser over a private D-Bus session bus and checks both directions of the exchange:
 * the options sent with OpenFile, and the status and path made from the Response signal.
 * FakePortal serves the bus from its own thread, so an answer can be queued before run() blocks,
 * while cancel and shutdown come from a helper thread once the call has arrived. The portal's
 * version decides what may be asked: version 2 gets no folder request and version 3 no start
 * folder.
 */
#include <thread>

#include <gtest/gtest.h>

#include "dialog_fixtures.h"
#include "platform/dialogs/portal_chooser.h"

namespace dlg = ostrel::platform::dialogs;

namespace {

dlg::ChooserRequest file_request() {
  dlg::ChooserRequest r;
  r.title = "Open Workspace";
  r.types = {{"JSON file (*.json)", {"*.json"}}, {"Kelvo Presenter Workspace (*.wbrm)", {"*.wbrm"}}};
  // Counts from zero: the second type is the one expected as current_filter.
  r.selected_type = 1;
  r.start_folder = "/tmp/Start \xC3\xA9";
  return r;
}

// A private session bus with the fake portal on it, for each test.
class PortalTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so a portal name owned in one test is not seen
  // in the next. The bus also outlives the portal and chooser, which are locals of the test body.
  dialog_test::SessionBus bus;
};

} // namespace

TEST_F(PortalTest, OpenFileAsksWithTheTypeListAndReturnsTheExactPath) {
  dialog_test::FakePortal portal(bus.address());
  const std::string chosen = "/tmp/Ordner \xC3\x84 \"q\"/\xE4\xB8\xAD\xE6\x96\x87 #1%.wbrm";
  // Queued before run(), so the fake answers as soon as the call arrives. The URI form escapes the
  // blank, "#" and "%" as %20, %23 and %25, and the chooser has to undo exactly that.
  portal.push({0, {dialog_test::file_uri(chosen)}});
  dlg::PortalChooser chooser(bus.address());
  dlg::CancelSignal cancel;
  const auto answer = chooser.run(file_request(), cancel);
  ASSERT_EQ(answer.status, dlg::ChooserStatus::chosen) << answer.detail;
  EXPECT_EQ(answer.path, chosen);

  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_EQ(calls[0].title, "Open Workspace");
  EXPECT_TRUE(calls[0].modal);
  EXPECT_FALSE(calls[0].directory);
  ASSERT_EQ(calls[0].filters.size(), 2u);
  EXPECT_EQ(calls[0].filters[1].first, "Kelvo Presenter Workspace (*.wbrm)");
  EXPECT_EQ(calls[0].filters[1].second, std::vector<std::string>{"*.wbrm"});
  // The preselected filter is sent beside the full list, which keeps its order, unlike the zenity
  // arguments.
  EXPECT_EQ(calls[0].current_filter, "Kelvo Presenter Workspace (*.wbrm)");
  EXPECT_EQ(calls[0].current_folder, "/tmp/Start \xC3\xA9");
}

TEST_F(PortalTest, FolderRequestsAskForADirectoryWithoutTypes) {
  dialog_test::FakePortal portal(bus.address());
  portal.push({0, {"file:///tmp/out%20dir"}});
  auto request = file_request();
  request.kind = dlg::ChooserKind::pick_folder;
  // selected_type is still 1, now past the end of the empty list, so no current_filter may be sent
  // for it.
  request.types.clear();
  dlg::PortalChooser chooser(bus.address());
  dlg::CancelSignal cancel;
  const auto answer = chooser.run(request, cancel);
  EXPECT_EQ(answer.path, "/tmp/out dir");
  ASSERT_EQ(portal.calls().size(), 1u);
  EXPECT_TRUE(portal.calls()[0].directory);
  EXPECT_TRUE(portal.calls()[0].filters.empty());
  EXPECT_FALSE(portal.calls()[0].current_filter);
}

TEST_F(PortalTest, ResponsesOtherThanAFileGiveNoPath) {
  dialog_test::FakePortal portal(bus.address());
  dlg::PortalChooser chooser(bus.address());
  dlg::CancelSignal cancel;
  struct Case {
    dialog_test::PortalAnswer answer;
    dlg::ChooserStatus status;
  };
  // Code 1 is the user's cancel and code 2 a failure. Code 0 reports success, but without a URI,
  // or with one that is not a local file, it has no usable path and counts as failed.
  const Case cases[] = {
      {{1, {}}, dlg::ChooserStatus::cancelled},
      {{2, {}}, dlg::ChooserStatus::failed},
      {{0, {}}, dlg::ChooserStatus::failed},
      {{0, {"https://example.org/a.json"}}, dlg::ChooserStatus::failed},
  };
  for (const auto& c : cases) {
    portal.push(c.answer);
    const auto answer = chooser.run(file_request(), cancel);
    EXPECT_EQ(answer.status, c.status) << answer.detail;
    EXPECT_TRUE(answer.path.empty());
  }
}

TEST_F(PortalTest, CancelClosesTheOpenRequest) {
  dialog_test::FakePortal portal(bus.address());
  dlg::PortalChooser chooser(bus.address());
  dlg::CancelSignal cancel;
  std::thread closer([&] {
    // No answer is queued, so the request stays open and run() can end only through the cancel.
    ASSERT_TRUE(portal.wait_for_calls(1));
    cancel.raise();
  });
  const auto answer = chooser.run(file_request(), cancel);
  closer.join();
  EXPECT_EQ(answer.status, dlg::ChooserStatus::cancelled);
  // Waits instead of reading closes() at once, because the fake's thread may handle the Close call
  // after run() has returned.
  EXPECT_TRUE(portal.wait_for_closes(1));
}

TEST_F(PortalTest, UnavailableWithoutAPortalOrWithAnOldOne) {
  dlg::CancelSignal cancel;
  {
    // The bus exists but nothing owns the portal's name.
    dlg::PortalChooser chooser(bus.address());
    EXPECT_EQ(chooser.run(file_request(), cancel).status, dlg::ChooserStatus::unavailable);
  }
  {
    // A version 2 portal is turned down for folders before any call is made, so that another
    // chooser can take over.
    dialog_test::FakePortal portal(bus.address(), 2);
    auto request = file_request();
    request.kind = dlg::ChooserKind::pick_folder;
    dlg::PortalChooser chooser(bus.address());
    EXPECT_EQ(chooser.run(request, cancel).status, dlg::ChooserStatus::unavailable);
    EXPECT_TRUE(portal.calls().empty());
  }
  // A bus that cannot be reached gives the same status as a bus without a portal.
  dlg::PortalChooser nowhere("unix:path=/nonexistent/bus");
  EXPECT_EQ(nowhere.run(file_request(), cancel).status, dlg::ChooserStatus::unavailable);
}

TEST_F(PortalTest, VersionThreeSendsNoStartFolder) {
  dialog_test::FakePortal portal(bus.address(), 3);
  portal.push({0, {"file:///tmp/a.json"}});
  dlg::PortalChooser chooser(bus.address());
  dlg::CancelSignal cancel;
  EXPECT_EQ(chooser.run(file_request(), cancel).path, "/tmp/a.json");
  ASSERT_EQ(portal.calls().size(), 1u);
  // The request does name a start folder; it is left out for this version and the choice still
  // works.
  EXPECT_FALSE(portal.calls()[0].current_folder);
}

TEST_F(PortalTest, APortalThatEndsWithTheChooserOpenIsAFailure) {
  auto portal = std::make_unique<dialog_test::FakePortal>(bus.address());
  dlg::PortalChooser chooser(bus.address());
  dlg::CancelSignal cancel;
  std::thread ender([&] {
    ASSERT_TRUE(portal->wait_for_calls(1));
    // Destroying the fake closes its connection, so the bus name loses its owner while the request
    // has had no Response. Without watching for that, run() would wait on.
    portal.reset();
  });
  const auto answer = chooser.run(file_request(), cancel);
  ender.join();
  EXPECT_EQ(answer.status, dlg::ChooserStatus::failed);
  EXPECT_EQ(answer.detail, "the portal went away with the chooser open");
}

// libdbus ends the process on text that is not UTF-8; such a title reaches
// the portal cleaned instead.
TEST_F(PortalTest, ATitleThatIsNotUtf8IsCleaned) {
  dialog_test::FakePortal portal(bus.address());
  portal.push({0, {"file:///tmp/a.json"}});
  auto request = file_request();
  request.title = "Open \xFF\xC3 \xC3\xA9";
  dlg::PortalChooser chooser(bus.address());
  dlg::CancelSignal cancel;
  EXPECT_EQ(chooser.run(request, cancel).path, "/tmp/a.json");
  ASSERT_EQ(portal.calls().size(), 1u);
  EXPECT_EQ(portal.calls()[0].title, "Open ?? ??");
}
