// The remote-control page in headless Chromium against the real local remote on loopback: what the presenter's
// phone would show and send, and what another web page cannot send.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "browser.h"
#include "network/http_server.h"
#include "network/present_server.h"
#include "network/support/net_peers.h"

using namespace ostrel::pres_client;
namespace http = boost::beast::http;

namespace {

// Serves the remote (and a second, foreign site) on a thread of their own, as the editor's frame would.
class Stage {
public:
  // Both servers are bound, the lists published and the address built before the pump thread
  // starts, so none of this needs the mutex. A step added here that touches the servers belongs
  // above the thread's start.
  explicit Stage(std::shared_ptr<ostrel::network::IHttpRequestHandler> foreign_site) {
    impl::LocalServerOptions options;
    options.server.address = boost::asio::ip::address_v4::loopback();
    remote_ = std::make_unique<impl::PresentServer_2>(0, 0, options);
    ostrel::network::ServerOptions site_options;
    site_options.address = boost::asio::ip::address_v4::loopback();
    // Port 0 has the system pick a free port; site_url() reads the real one back through port(),
    // so parallel runs do not collide.
    site_ = std::make_unique<ostrel::network::HttpServer>(0, std::move(foreign_site), site_options);
    // Ten names, so that rows of four end in a short one (4, 4, 2). The fourth carries markup, an
    // ampersand and quotes, to show whether the page treats a name as text or as HTML.
    std::list<std::string> jump = {"Prev",    "Next",   "Stage left", "<b>Stage</b> & \"centre\"",
                                   "Balcony", "Podium", "Screen",     "Door",
                                   "Window",  "Exit"};
    // Order counts as much as content: a command carries the zero-based place of its name in its
    // list, so "Next" gives 1 above and "Anti-clock wise" gives 12 here. The tests also expect the
    // sizes, 6 and 13.
    remote_->publish_lists(jump, {"Front", "Back", "Left", "Right", "Up", "Down"},
                           {"Stop", "Front", "Back", "Left", "Right", "Up", "Down", "L Front", "R Front", "L Back",
                            "R Back", "Clockwise", "Anti-clock wise"});
    url_ = "http://127.0.0.1:" + std::to_string(remote_->port()) + remote_->page_path();
    pump_ = std::thread([this] {
      while (!stop_) {
        // Taken before the lock, so the mutex is held only for the append and a test polling
        // commands() hardly waits.
        auto taken = remote_->take_commands();
        {
          std::lock_guard lock(mutex_);
          commands_.insert(commands_.end(), taken.begin(), taken.end());
        }
        // Runs without the mutex held. stop_ is looked at again only after this returns, so the
        // slice bounds how long the destructor waits.
        site_->run_for(2);
      }
    });
  }
  // The thread uses both servers, the mutex and the vector, so it has to be joined before any
  // member goes. Destroying a std::thread that is still joinable would end the whole test program.
  ~Stage() {
    stop_ = true;
    pump_.join();
  }
  // Returns a copy made under the lock; a reference would let the caller read the vector while the
  // pump appends to it.
  std::vector<PresentCommand> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  const std::string& page_url() const { return url_; }
  // Has no trailing slash, unlike site_url(); callers add the slash together with their path.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(remote_->port()); }
  std::string site_url() const { return "http://127.0.0.1:" + std::to_string(site_->port()) + "/"; }

private:
  std::unique_ptr<impl::PresentServer_2> remote_;
  std::unique_ptr<ostrel::network::HttpServer> site_;
  std::string url_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<PresentCommand> commands_;
  std::thread pump_;
};

// Another web site the presenter might open: its page tries to drive the remote behind the presenter's back.
class ForeignSite : public ostrel::network::IHttpRequestHandler {
public:
  // Read on the pump thread without a lock, so a test must finish setting it before it sends the
  // browser to the site.
  std::string page;
  // Answers each request with the same page, whatever its method or target.
  void handle(ostrel::network::Request&, ostrel::network::Response& response) override {
    response.set(http::field::content_type, "text/html");
    response.body() = page;
  }
};

class RemotePageTest : public ::testing::Test {
protected:
  // A skip in SetUp keeps the test body from running, which is why the tests dereference
  // `chromium` without looking.
  void SetUp() override {
    chromium = test_browser::find_chromium();
    if (!chromium) {
      GTEST_SKIP() << "no chromium on PATH (tools/install-deps.sh installs it)";
    }
  }
  std::optional<std::filesystem::path> chromium;
};

// Polls every 10 ms for about 5 s (500 rounds). The condition is evaluated once more at the end,
// even after it has held, so it must have no side effects and must stay true once it is.
template <typename Done> bool eventually(Done done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST_F(RemotePageTest, ListsTheMovesAndAClickQueuesTheCommand) {
  auto site = std::make_shared<ForeignSite>();
  Stage stage(site);
  test_browser::Browser browser(*chromium);
  // The number of buttons in a row depends on the width, so the viewport itself is fixed at 700
  // CSS pixels, with no scaling, before the page loads.
  browser.call("Emulation.setDeviceMetricsOverride",
               {{"width", 700}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}});
  browser.navigate(stage.page_url());
  EXPECT_EQ(browser.eval("document.title"), "Download");
  EXPECT_EQ(browser.eval("document.querySelectorAll('#jump-positions-list button').length"), 0);

  browser.eval("document.querySelector('button[onclick=\"get_list()\"]').click()");
  ASSERT_TRUE(browser.wait_for("document.querySelectorAll('#jump-positions-list button').length === 10"));
  browser.eval("document.querySelectorAll('.tablinks')[0].click()");
  // 700 px wide: four buttons a row.
  EXPECT_EQ(browser.eval("Array.from(document.querySelectorAll('#jump-positions-list tr')).map(r => r.cells.length)"),
            nlohmann::json::array({4, 4, 2}));
  EXPECT_EQ(browser.eval("Array.from(document.querySelectorAll('#jump-positions-list button')).slice(0, 2)"
                         ".map(b => b.textContent)"),
            nlohmann::json::array({"Prev", "Next"}));
  // These two lists are not waited for: they must be filled by the time the ten jump buttons are
  // there, though their tabs were never opened.
  EXPECT_EQ(browser.eval("document.querySelectorAll('#move-positions-list button').length"), 6);
  EXPECT_EQ(browser.eval("document.querySelectorAll('#slowmo-positions-list button').length"), 13);
  // A name with markup shows as text.
  EXPECT_EQ(browser.eval("document.getElementById('jump_<b>Stage</b> & \"centre\"').textContent"),
            "<b>Stage</b> & \"centre\"");
  // Had the name been parsed as HTML, its b element would be found here.
  EXPECT_EQ(browser.eval("document.querySelectorAll('#jump-positions-list b').length"), 0);
  EXPECT_EQ(browser.eval("getComputedStyle(document.getElementById('Jump')).display"), "block");
  EXPECT_EQ(browser.eval("getComputedStyle(document.getElementById('Move')).display"), "none");

  // Let the tab's 0.3 s colour transition finish before the picture.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto png = browser.screenshot_png();
  // Besides rejecting an empty picture, this keeps substr below within the string. A PNG starts
  // with an eight-byte signature whose second to fourth bytes are the letters checked.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Left in the working directory for a person to look at; no check reads it.
  std::ofstream("remote_page.png", std::ios::binary) << png;

  browser.eval("document.getElementById('jump_Next').click()");
  ASSERT_TRUE(eventually([&] { return !stage.commands().empty(); }));
  // The whole list is compared, so one click must queue exactly one command: place 1 in the jump
  // list, with the button's id as its text.
  EXPECT_EQ(stage.commands(), (std::vector<PresentCommand>{{1, "jump_Next"}}));

  browser.eval("document.querySelectorAll('.tablinks')[2].click()");
  browser.eval("document.getElementById('slow_Anti-clock wise').click()");
  ASSERT_TRUE(eventually([&] { return stage.commands().size() == 2; }));
  EXPECT_EQ(stage.commands().back(), (PresentCommand{12, "slow_Anti-clock wise"}));

  // "+" again adds a second full set.
  browser.eval("document.querySelector('button[onclick=\"get_list()\"]').click()");
  EXPECT_TRUE(browser.wait_for("document.querySelectorAll('#jump-positions-list button').length === 20"));
}

TEST_F(RemotePageTest, WorksOfflineAndAsksNoOtherHost) {
  auto site = std::make_shared<ForeignSite>();
  Stage stage(site);
  // A venue's network without internet: every outside connection hangs (a proxy that never answers).
  test_net::SilentListener nowhere;
  // Chromium goes to loopback addresses directly even with a proxy set, so the page itself loads
  // while a request to another host would hang at the listener. The listener is declared first and
  // so outlives the browser.
  test_browser::Browser browser(*chromium, {"--proxy-server=http://127.0.0.1:" + std::to_string(nowhere.port())});
  // Has to come before the navigation, or the first requests would be missing from the events
  // checked at the end.
  browser.call("Network.enable");
  const auto start = std::chrono::steady_clock::now();
  browser.call("Page.navigate", {{"url", stage.page_url()}});
  // "+" once its script runs; it must not wait for anything from outside.
  ASSERT_TRUE(browser.wait_for("(() => { const plus = document.querySelector('button[onclick=\"get_list()\"]');"
                               " if (!plus || typeof get_list !== 'function') return false;"
                               " plus.click(); return true; })()"));
  ASSERT_TRUE(browser.wait_for("document.querySelectorAll('#jump-positions-list button').length >= 10"));
  const auto working = std::chrono::steady_clock::now() - start;
  // Only printed; no limit is asserted, since the time depends on the machine.
  std::cout << "buttons working after " << std::chrono::duration_cast<std::chrono::milliseconds>(working).count()
            << " ms\n";
  browser.eval("document.getElementById('jump_Next').click()");
  ASSERT_TRUE(eventually([&] { return !stage.commands().empty(); }));
  // The document becomes complete only when the resources its load waits for are done, so one
  // hanging at the proxy would show here.
  EXPECT_TRUE(browser.wait_for("document.readyState === 'complete'"));
  // Whatever the timing on a loaded machine: nothing but the editor itself was asked.
  for (const auto& event : browser.events("Network.requestWillBeSent")) {
    const auto url = event["params"]["request"].value("url", "");
    // The slash closes the port number: without it, an origin ending in :4000 would also match an
    // address on port 40001. An event without a url gives an empty string and fails too.
    EXPECT_EQ(url.rfind(stage.origin() + "/", 0), 0u) << url;
  }
  // Without this the loop above would pass on an empty list of events.
  EXPECT_GE(browser.events("Network.requestWillBeSent").size(), 5u);
}

TEST_F(RemotePageTest, ForeignPagesAndRequestsWithoutTheTokenAreRefused) {
  auto site = std::make_shared<ForeignSite>();
  Stage stage(site);
  // Even knowing the token, another origin gets nothing queued: the form-type POST it may send unasked is
  // refused for its type, the JSON one never passes the browser's preflight.
  const auto target = stage.page_url() + "kelvo/add_current_control";
  // Set after the stage is built, because the script needs the remote's port. The two sites differ
  // only in port, which is enough to make them separate origins. A no-cors text/plain POST leaves
  // without a preflight, while a JSON content type forces one. The title is changed last and so
  // signals that all three tries are over.
  site->page = "<!DOCTYPE html><html><head><title>news</title></head><body><script>"
               "async function attack() {"
               "  const body = JSON.stringify({index: 1, command: 'jump_Next'});"
               "  const out = [];"
               "  try { const r = await fetch('" +
               target +
               "', {method: 'POST', mode: 'no-cors',"
               "    headers: {'Content-Type': 'text/plain'}, body}); out.push('plain:' + r.type); }"
               "  catch (e) { out.push('plain:error'); }"
               "  try { await fetch('" +
               target +
               "', {method: 'POST', headers: {'Content-Type': 'application/json'},"
               "    body}); out.push('json:sent'); } catch (e) { out.push('json:blocked'); }"
               "  try { await fetch('" +
               stage.origin() +
               "/kelvo/add_current_control', {method: 'POST',"
               "    mode: 'no-cors', headers: {'Content-Type': 'text/plain'}, body}); out.push('notoken:sent'); }"
               "  catch (e) { out.push('notoken:error'); }"
               "  document.title = 'done ' + out.join(',');"
               "}"
               "attack();"
               "</script></body></html>";
  test_browser::Browser browser(*chromium);
  browser.navigate(stage.site_url());
  ASSERT_TRUE(browser.wait_for("document.title.startsWith('done')"));
  // "opaque" and "sent" say only that a request left: the browser hides the status of a no-cors
  // answer from the script. That nothing was accepted is shown by the empty command list at the
  // end.
  EXPECT_EQ(browser.eval("document.title"), "done plain:opaque,json:blocked,notoken:sent");

  // The page without the token is refused too.
  browser.navigate(stage.origin() + "/");
  EXPECT_EQ(browser.eval("document.body.innerText.trim()"), "Forbidden");
  // An absence cannot be polled for, so a command queued by mistake gets time to pass through the
  // pump before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(stage.commands().empty());
}

} // namespace
