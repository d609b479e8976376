// The online remote against an in-test relay: an HTTPS server on loopback with a CA made here.

#include <gtest/gtest.h>

#include <future>

#include "network/present_client.h"
#include "network/present_factory.h"
#include "network/support/alloc_peak.h"
#include "network/support/net_peers.h"
#include "network/support/tls_server.h"
#include "support/log_capture.h"

using namespace ostrel::pres_client;
using test_net::Identity;
using test_net::TlsRequest;

namespace {

// Holds what the relay tests share. The certificates are made once per suite because each test
// starts its own server with the same leaf, while the client learns of the CA only through the
// folder named in its settings.
class RelayTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ca = new Identity(test_net::make_ca("Kelvo Relay CA"));
    leaf = new Identity(test_net::make_server("localhost", ca));
    // The process id in the name keeps two test processes running at the same time from writing
    // to, or removing, each other's folder.
    trust = std::filesystem::temp_directory_path() / ("kelvo_relay_" + std::to_string(::getpid()));
    test_net::write_file(trust / "ca.pem", ca->cert_pem());
  }
  static void TearDownTestSuite() {
    delete leaf;
    delete ca;
    std::filesystem::remove_all(trust);
  }

  // The host must stay "localhost": the leaf certificate is made for that name, and a test expects
  // it as the SNI. Callers change the returned copy when they need another timeout.
  static impl::RelaySettings settings(std::uint16_t port) {
    impl::RelaySettings s;
    s.host = "localhost";
    s.port = std::to_string(port);
    s.web_address = "https://relay.test/kelvo";
    // Roomy: handshakes under a sanitizer on a loaded machine take seconds.
    s.client.step_timeout = std::chrono::milliseconds(5000);
    s.client.extra_trust_folder = trust;
    return s;
  }

  // A relay whose pop answers come from `answers` in turn, then "null".
  static test_net::TlsServer::Handler relay(std::vector<std::string> answers) {
    // Queue and mutex sit behind shared pointers so that copies of the returned lambda still draw
    // from one sequence of answers. A queue captured by value would be const inside the lambda,
    // and each copy would replay it from the start.
    auto queue = std::make_shared<std::deque<std::string>>(answers.begin(), answers.end());
    auto mutex = std::make_shared<std::mutex>();
    return [queue, mutex](const TlsRequest& request) -> std::optional<std::string> {
      // Only pops use up the queue. A list refresh gets a fixed answer, so the number of publishes
      // does not shift which poll sees which answer.
      if (request.target != "/kelvo/pop_current_control") {
        return std::string("{\"ok\":true}");
      }
      std::lock_guard lock(*mutex);
      if (queue->empty()) {
        return std::string("null");
      }
      auto answer = queue->front();
      queue->pop_front();
      return answer;
    };
  }

  // Keeps the order in which the server recorded the requests, so index 0 is the first one sent to
  // that target.
  static std::vector<TlsRequest> of_target(const test_net::TlsServer& server, const std::string& target) {
    std::vector<TlsRequest> out;
    for (const auto& r : server.requests()) {
      if (r.target == target) {
        out.push_back(r);
      }
    }
    return out;
  }

  // Null until SetUpTestSuite has run, so only tests on this fixture may dereference these
  // pointers.
  static inline Identity* ca = nullptr;
  static inline Identity* leaf = nullptr;
  static inline std::filesystem::path trust;
};

// Checks about every 10 ms and once more after the last sleep: with 10 seconds that is up to 1001
// calls. The predicate may have side effects, as those draining commands do, and its own running
// time comes on top of the limit.
template <typename Predicate> bool eventually(Predicate done, int seconds = 10) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST_F(RelayTest, ListsGoOutAsTheRelayExpectsThem) {
  test_net::TlsServer server(*leaf, {*ca}, relay({}));
  test_support::LogCapture log("PresClient");
  {
    impl::PresentClient client("alice", settings(server.port()), 3'600'000);
    EXPECT_TRUE(log.has_line("Presentation Client Created Successfully"));
    const auto hint = client.connect_hint();
    EXPECT_EQ(hint, "Connect using Mobile at https://relay.test/kelvo SignIn");
    // Before any lists are published, a poll must not reach the relay, and neither construction
    // nor the hint may leave a recorded request.
    client.poll();
    EXPECT_TRUE(server.requests().empty());
    client.publish_lists({}, {}, {});
    client.publish_lists({"Prev", "Next"}, {}, {"Stop"});
    // The second argument changes meaning with the overload: with three lists it fills
    // move_positions, with two it fills slowmo_positions. The short form leaves move_positions out
    // of the body, whereas an empty list in the long form is sent as null.
    client.publish_lists({"Prev", "Next"}, {"Stop"});
    EXPECT_EQ(client.connect_hint(), hint);
    // They go out on the polling task, in order.
    ASSERT_TRUE(eventually([&] { return log.count("Sync with remote: ") == 3; }));
  }
  // Read after the client's scope has closed, so its polling task can add no further requests.
  const auto refreshes = of_target(server, "/kelvo/refresh_list");
  ASSERT_EQ(refreshes.size(), 3u);
  EXPECT_EQ(refreshes[0].body,
            R"({"cam_positions":null,"move_positions":null,"slowmo_positions":null,"username":"alice"})");
  EXPECT_EQ(
      refreshes[1].body,
      R"({"cam_positions":["Prev","Next"],"move_positions":null,"slowmo_positions":["Stop"],"username":"alice"})");
  EXPECT_EQ(refreshes[2].body, R"({"cam_positions":["Prev","Next"],"slowmo_positions":["Stop"],"username":"alice"})");
  EXPECT_EQ(refreshes[0].sni, "localhost");
  // Later publishes keep the one polling task.
  EXPECT_EQ(log.line_count("Lauching Async Mobile Connect"), 1u);
  EXPECT_EQ(log.count("Sync with remote: {\"ok\":true}"), 3u);
  const auto pops = of_target(server, "/kelvo/pop_current_control");
  ASSERT_FALSE(pops.empty());
  EXPECT_EQ(pops[0].body, R"({"username":"alice"})");
}

TEST_F(RelayTest, PollingQueuesCommandsAndSurvivesBadAnswers) {
  // Of these answers four yield commands. Unknown fields are ignored, 2.9 is cut to 2 and true
  // counts as 1, but an index given as a string, a missing index or a numeric command yields
  // nothing. Nesting is accepted with 15 arrays inside the object, 16 levels in all, and refused
  // with 16 arrays.
  test_net::TlsServer server(
      *leaf, {*ca},
      relay({"null", "{}", "[]", R"({"index":3,"command":"jump_A","extra":1})",
             R"({"index":4,"command":"x","deep":)" + std::string(16, '[') + std::string(16, ']') + "}",
             R"({"index":5,"command":"jump_D","deep":)" + std::string(15, '[') + std::string(15, ']') + "}", "garbage",
             R"({"index":2.9,"command":"move_B"})", R"("a string")", "", R"({"index":"7","command":"x"})",
             R"({"command":"x"})", R"({"index":1,"command":5})", R"({"index":true,"command":"slow_C"})"}));
  test_support::LogCapture log("PresClient");
  auto client = std::make_unique<impl::PresentClient>("bob", settings(server.port()), 0);
  client->publish_lists({"Prev", "Next"}, {}, {});
  std::deque<PresentCommand> taken;
  ASSERT_TRUE(eventually(
      [&] {
        // Taking commands empties the client's queue, so what each round returns has to be
        // gathered here or it is lost.
        for (auto& c : client->take_commands()) {
          taken.push_back(c);
        }
        return taken.size() >= 4;
      },
      60)); // the bad answers' retry pauses grow to seconds
  EXPECT_EQ(taken[0], (PresentCommand{3, "jump_A"}));
  EXPECT_EQ(taken[1], (PresentCommand{5, "jump_D"}));
  EXPECT_EQ(taken[2], (PresentCommand{2, "move_B"}));
  EXPECT_EQ(taken[3], (PresentCommand{1, "slow_C"}));
  // Once its queue has run out the relay answers "null", which must add no command and must not
  // count as a failure either.
  EXPECT_TRUE(client->take_commands().empty());
  EXPECT_FALSE(client->poll_failing());
  client.reset(); // the log is read once the polling thread has ended
  EXPECT_TRUE(log.contains("Presentation Client poll failed: ")) << log.text();
  EXPECT_TRUE(log.contains("Presentation Client polling recovered after "));
}

TEST_F(RelayTest, AnswersSurviveARelayThatResetsAfterAnsweringOnTls12And13) {
  // These are the protocol numbers of TLS 1.2 and 1.3. Setting minimum and maximum to the same
  // value pins the version; a failure trace shows it in decimal, 771 or 772.
  for (const int version : {0x0303, 0x0304}) {
    SCOPED_TRACE(version);
    test_net::TlsServerOptions options;
    options.min_version = options.max_version = version;
    options.reset_after_answer = true;
    test_net::TlsServer server(*leaf, {*ca}, relay({R"({"index":3,"command":"jump_A"})"}), options);
    test_support::LogCapture log("PresClient");
    auto client = std::make_unique<impl::PresentClient>("ivan", settings(server.port()), 0);
    EXPECT_NO_THROW(client->publish_lists({"Prev"}, {}, {}));
    EXPECT_TRUE(eventually([&] { return log.has_line("Sync with remote: {\"ok\":true}"); }));
    std::deque<PresentCommand> taken;
    ASSERT_TRUE(eventually([&] {
      for (auto& c : client->take_commands()) {
        taken.push_back(c);
      }
      return !taken.empty();
    }));
    EXPECT_EQ(taken.front(), (PresentCommand{3, "jump_A"}));
    client.reset();
    // A reset that follows a complete answer must not be taken for a failed poll. Checked after
    // the client is gone, so that a late failure would be in the log too.
    EXPECT_FALSE(log.contains("poll failed")) << log.text();
  }
}

TEST_F(RelayTest, TakingCommandsNeverWaitsForARequestInFlight) {
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  std::atomic<int> pops{0};
  test_net::TlsServer server(*leaf, {*ca}, [&, released](const TlsRequest& request) -> std::optional<std::string> {
    // The target is tested first, so list refreshes do not raise the counter and the request held
    // back is the first pop.
    if (request.target == "/kelvo/pop_current_control" && pops++ == 0) {
      released.wait(); // the relay sits on the first poll
    }
    return std::string("null");
  });
  auto client = std::make_unique<impl::PresentClient>("carol", settings(server.port()), 0);
  client->publish_lists({"Prev"}, {}, {});
  ASSERT_TRUE(eventually([&] { return pops.load() >= 1; }));
  // Run on another thread so that a call that blocks shows up as a timeout instead of hanging the
  // test.
  auto taken = std::async(std::launch::async, [&] { return client->take_commands(); });
  const bool returned = taken.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Released before the result is checked: the held request has to finish before the client can be
  // destroyed.
  release->set_value();
  EXPECT_TRUE(returned);
  // Destroying it waits for the request in flight, no longer.
  client.reset();
}

// The relay sits on the lists: publishing, on the user-interface thread, returns all the same.
TEST_F(RelayTest, PublishingNeverWaitsForTheRelay) {
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  test_net::TlsServer server(*leaf, {*ca}, [released](const TlsRequest& request) -> std::optional<std::string> {
    if (request.target == "/kelvo/refresh_list") {
      released.wait();
    }
    return std::string("null");
  });
  auto s = settings(server.port());
  // Must be longer than the 10 second wait below. With the usual 5 seconds, a publish that did
  // wait for the relay would give up in time and pass for one that returned at once.
  s.client.step_timeout = std::chrono::seconds(60);
  auto client = std::make_unique<impl::PresentClient>("judy", s, 0);
  auto published = std::async(std::launch::async, [&] { client->publish_lists({"Prev"}, {}, {}); });
  const bool returned = published.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release->set_value();
  EXPECT_TRUE(returned);
  // The task uses the client through a reference, so it has to end before the client is reset.
  published.wait();
  EXPECT_TRUE(eventually([&] { return !of_target(server, "/kelvo/pop_current_control").empty(); }));
  client.reset();
  // The slow answer was waited for, not treated as a failure: the lists went out once, with no
  // second try.
  EXPECT_EQ(of_target(server, "/kelvo/refresh_list").size(), 1u);
}

// A relay that drops the lists twice: the user is told once, and the lists go out at the third try.
TEST_F(RelayTest, ListsThatDidNotGoOutAreToldOnceAndSentAgain) {
  auto drops = std::make_shared<std::atomic<int>>(2);
  test_net::TlsServer server(*leaf, {*ca}, [drops](const TlsRequest& request) -> std::optional<std::string> {
    // The counter goes 2, 1, 0: the first two refreshes see a value above zero and are dropped,
    // the third is answered. Pops never touch it.
    if (request.target == "/kelvo/refresh_list" && (*drops)-- > 0) {
      return std::nullopt; // closed unanswered
    }
    return std::string("null");
  });
  test_support::LogCapture log("PresClient");
  auto client = std::make_unique<impl::PresentClient>("kate", settings(server.port()), 0);
  std::mutex mutex;
  std::vector<std::string> told;
  // The report may come from the polling thread, hence the lock. It writes to locals of this test,
  // so the client must be gone before they are read without the lock below.
  client->set_failure_report([&](const std::string& message) {
    std::lock_guard lock(mutex);
    told.push_back(message);
  });
  client->publish_lists({"Prev"}, {}, {"Stop"});
  // A pop is the sign that the lists got through, since polling goes on to it only after they have
  // been sent.
  ASSERT_TRUE(eventually([&] { return !of_target(server, "/kelvo/pop_current_control").empty(); }));
  client.reset();
  const auto refreshes = of_target(server, "/kelvo/refresh_list");
  // The server records the requests it drops as well: two closed unanswered and one answered.
  ASSERT_EQ(refreshes.size(), 3u);
  EXPECT_EQ(refreshes[2].body, refreshes[0].body);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("Presentation Client could not send the lists: ", 0), 0u) << told[0];
  EXPECT_EQ(log.count("Presentation Client could not send the lists: "), 1u);
  EXPECT_TRUE(log.contains("Presentation Client polling recovered after 2 failed polls"));
}

// An answer of 8 MB of nested arrays (under the 8 MiB limit of a response) is refused unparsed: the client holds
// the answer a few times over, never the tree it would have made (300 MB and more).
TEST_F(RelayTest, ANestedAnswerIsRefusedWithoutBuildingIt) {
  // 8,000,000 bytes stay below 8 MiB, which is 8,388,608, so the answer is received whole and it
  // is the client's own limit of 65536 that refuses it.
  const std::string nested = std::string(4'000'000, '[') + std::string(4'000'000, ']');
  test_net::TlsServer server(*leaf, {*ca}, relay({nested}));
  test_support::LogCapture log("PresClient");
  auto s = settings(server.port());
  s.client.step_timeout = std::chrono::seconds(20); // 8 MB over TLS, also under a sanitizer
  auto client = std::make_unique<impl::PresentClient>("lena", s, 0);
  // Marked after the nested string and the server exist, just before the publish that starts
  // polling, so the peak covers the exchange itself.
  test_net::heap_mark();
  client->publish_lists({"Prev"}, {}, {});
  ASSERT_TRUE(eventually([&] { return log.contains("Presentation Client poll failed: "); }, 60));
  const auto peak = test_net::heap_peak_since_mark();
  client.reset();
  EXPECT_TRUE(log.contains("relay answer of 8000000 bytes is over the limit of 65536")) << log.text();
  // The server's copies of the answer count too.
  EXPECT_LT(peak, 48u << 20) << peak;
}

TEST_F(RelayTest, ARelayThatCannotBeReachedFailsConstruction) {
  std::uint16_t port = 0;
  {
    // The listener is closed at the end of this scope, which leaves a port number that was just in
    // use but has nobody listening.
    test_net::SilentListener gone;
    port = gone.port();
  }
  test_support::LogCapture log("PresClient");
  // Written as try and catch so that the message can be compared too. The exception text is
  // general; host and port appear only in the log.
  try {
    impl::PresentClient client("dave", settings(port), 200);
    FAIL() << "constructed without a relay";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Presentation Client Connection Error");
  }
  EXPECT_TRUE(log.has_line("Presentation Client Cannot connect to localhost " + std::to_string(port)));
}

TEST_F(RelayTest, ASilentRelayCannotHoldTheCallerForEver) {
  test_net::SilentListener silent;
  auto s = settings(silent.port());
  s.client.step_timeout = std::chrono::milliseconds(200);
  // Constructed on another thread so the wait can be bounded. An exception from the constructor is
  // stored in the future and rethrown by get().
  auto made = std::async(std::launch::async, [&] { impl::PresentClient client("erin", s, 200); });
  ASSERT_EQ(made.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_THROW(made.get(), std::runtime_error);
}

TEST_F(RelayTest, PollFailuresAreReportedAndPollingGoesOn) {
  // The relay goes away after construction: polls fail, are logged once and retried.
  auto server = std::make_unique<test_net::TlsServer>(*leaf, std::vector<Identity>{*ca}, relay({}));
  test_support::LogCapture log("PresClient");
  auto client = std::make_unique<impl::PresentClient>("frank", settings(server->port()), 0);
  client->publish_lists({"Prev"}, {}, {});
  // Waits for a first pop so that the relay disappears while polling is under way, not while the
  // lists are still to be sent.
  ASSERT_TRUE(eventually([&] { return !of_target(*server, "/kelvo/pop_current_control").empty(); }));
  server.reset();
  ASSERT_TRUE(eventually([&] { return client->poll_failing(); }));
  EXPECT_TRUE(client->take_commands().empty());
  client.reset();
  // One line for the whole run of failures, however many retries were made before the client was
  // destroyed.
  EXPECT_EQ(log.count("Presentation Client poll failed: "), 1u);
}

TEST(RemoteFactoryTest, ModesPickTheRemote) {
  EXPECT_EQ(connection_modes(), (std::vector<std::string>{"Online Through Brimly", "Through Local"}));
  RemoteSettings settings;
  // Port 0 lets the system pick a free one, so the local servers made in the loop do not depend on
  // a fixed port.
  settings.local_port = 0;
  settings.local.server.address = boost::asio::ip::address_v4::loopback();
  // Only the exact online name selects the relay. An empty mode, other capitals or a trailing
  // space all fall back to the local server without an error.
  for (const char* mode : {"Through Local", "", "online through brimly", "Online Through Brimly "}) {
    SCOPED_TRACE(mode);
    auto remote = create_present_client("", mode, 200, settings);
    EXPECT_NE(dynamic_cast<impl::PresentServer_2*>(remote.get()), nullptr);
  }
  // The online mode with no relay to reach fails with its error, not with a remote.
  settings.relay.host = "127.0.0.1";
  settings.relay.port = "9";
  settings.relay.client.step_timeout = std::chrono::milliseconds(200);
  EXPECT_THROW(create_present_client("gina", "Online Through Brimly", 200, settings), std::runtime_error);
}

// Needs a running relay, because the online client connects during construction and throws when it
// cannot.
TEST_F(RelayTest, FactoryMakesTheOnlineClientForItsExactMode) {
  test_net::TlsServer server(*leaf, {*ca}, relay({}));
  RemoteSettings remote;
  remote.relay = settings(server.port());
  auto made = create_present_client("hana", "Online Through Brimly", 200, remote);
  EXPECT_NE(dynamic_cast<impl::PresentClient*>(made.get()), nullptr);
}

} // namespace
