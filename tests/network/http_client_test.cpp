// The plain HTTP client against a scripted loopback server that records the bytes it receives.

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "network/http_client.h"
#include "network/network_context.h"
#include "network/support/net_peers.h"
#include "support/log_capture.h"

using namespace ostrel::network::client;
using nlohmann::json;

namespace {

// Content-Length matches the two-byte body, so the client can tell the reply is whole without
// waiting for the connection to close.
const std::string ok_reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Long enough for 8 MiB under a sanitizer on a busy machine; the silent-server case sets its own.
ClientOptions quick(std::chrono::milliseconds step = std::chrono::milliseconds(5000)) {
  ClientOptions options;
  options.step_timeout = step;
  return options;
}

// Each case pairs one client call with the exact bytes the server must receive, so a change in
// field order, spacing or length fails. The calls share one client and run in table order.
TEST(HttpClientTest, RequestsGoOutByteExact) {
  struct Case {
    const char* name;
    std::function<std::string(IHttpClient&)> call;
    std::string expected;
  };
  // Starts with the space after the method and stops before the fields whose order varies:
  // Content-Type comes before User-Agent in a POST or PUT, but after it in a DELETE.
  const std::string head = " /a HTTP/1.1\r\nHost: localhost\r\n";
  const std::string agent = "User-Agent: Boost.Beast/313\r\n";
  const std::string json_type = "Content-Type: application/json\r\n";
  // The edge cases are the empty bodies. POST sends {} and null as JSON text of 2 and 4 bytes, and
  // empty text as Content-Length: 0. DELETE drops {}, [], null and empty text altogether, with no
  // type or length field, yet still sends 0 as a one-byte body.
  const std::vector<Case> cases = {
      {"get", [](IHttpClient& c) { return c.get("/a"); }, "GET" + head + agent + "\r\n"},
      {"post {}", [](IHttpClient& c) { return c.post("/a", json::object()); },
       "POST" + head + json_type + agent + "Content-Length: 2\r\n\r\n{}"},
      {"post null", [](IHttpClient& c) { return c.post("/a", json()); },
       "POST" + head + json_type + agent + "Content-Length: 4\r\n\r\nnull"},
      {"post sorted keys",
       [](IHttpClient& c) {
         // The JSON library keeps object keys sorted, so "a" goes out first although "b" is given
         // first. The é is sent as two UTF-8 bytes, not escaped, so the length is 16 for 15
         // characters; it must count bytes.
         return c.post("/a", json{{"b", 1}, {"a", "é"}});
       },
       "POST" + head + json_type + agent + "Content-Length: " +
           std::to_string(std::string("{\"a\":\"é\",\"b\":1}").size()) + "\r\n\r\n{\"a\":\"é\",\"b\":1}"},
      {"post empty text", [](IHttpClient& c) { return c.post("/a", std::string_view("")); },
       "POST" + head + agent + "Content-Length: 0\r\n\r\n"},
      {"put text", [](IHttpClient& c) { return c.put("/a", std::string_view("hi")); },
       "PUT" + head + agent + "Content-Length: 2\r\n\r\nhi"},
      {"put json", [](IHttpClient& c) { return c.put("/a", json::array({1})); },
       "PUT" + head + json_type + agent + "Content-Length: 3\r\n\r\n[1]"},
      {"delete {}", [](IHttpClient& c) { return c.delete_("/a", json::object()); }, "DELETE" + head + agent + "\r\n"},
      {"delete []", [](IHttpClient& c) { return c.delete_("/a", json::array()); }, "DELETE" + head + agent + "\r\n"},
      {"delete null", [](IHttpClient& c) { return c.delete_("/a", json()); }, "DELETE" + head + agent + "\r\n"},
      {"delete 0", [](IHttpClient& c) { return c.delete_("/a", json(0)); },
       "DELETE" + head + agent + json_type + "Content-Length: 1\r\n\r\n0"},
      {"delete empty text", [](IHttpClient& c) { return c.delete_("/a", std::string_view("")); },
       "DELETE" + head + agent + "\r\n"},
      {"delete text", [](IHttpClient& c) { return c.delete_("/a", std::string_view("x")); },
       "DELETE" + head + agent + "Content-Length: 1\r\n\r\nx"},
  };
  // One reply for each case; a call that made a second request would use up the reply of a later
  // one.
  test_net::ScriptedServer server(std::vector<std::string>(cases.size(), ok_reply));
  NetworkContext context;
  auto client = context.create_client("localhost", std::to_string(server.port()), false, 11, quick());
  ASSERT_TRUE(client);
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(*client), "ok") << c.name;
  }
  const auto requests = server.requests();
  // Stops the test on a mismatch, since the loop below indexes both lists with the same i.
  ASSERT_EQ(requests.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(requests[i], cases[i].expected) << cases[i].name;
  }
}

// The server plays its replies in order, one for each get below, so a reply and its check must be
// added or moved together.
TEST(HttpClientTest, ResponseBodiesComeBackAsSent) {
  // 8 shifted left by 20 bits is 8,388,608 bytes, the largest body the client accepts here; the
  // next reply is one byte longer and must throw.
  const std::string eight_mib(8u << 20, 'x');
  test_net::ScriptedServer server({
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
      "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nboom",
      "HTTP/1.1 204 No Content\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(eight_mib.size()) + "\r\n\r\n" + eight_mib,
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(eight_mib.size() + 1) + "\r\n\r\n" + eight_mib + "y",
      "", // closes without answering
      ok_reply,
  });
  NetworkContext context;
  auto client = context.create_client("localhost", std::to_string(server.port()), false, 11, quick());
  ASSERT_TRUE(client);
  EXPECT_EQ(client->get("/"), "abcde");
  // An error status does not throw: the caller gets the body just as with a 200.
  EXPECT_EQ(client->get("/"), "boom");
  EXPECT_EQ(client->get("/"), "");
  // Compares only the sizes, so a failure prints two numbers instead of megabytes of text.
  EXPECT_EQ(client->get("/").size(), eight_mib.size());
  EXPECT_THROW(client->get("/"), boost::system::system_error);
  // This is the empty reply: a connection closed before any answer is an error, not an empty body.
  EXPECT_THROW(client->get("/"), boost::system::system_error);
  // The client stays usable after a failure.
  EXPECT_EQ(client->get("/"), "ok");
}

TEST(HttpClientTest, ASilentServerTimesOutInsteadOfHanging) {
  test_net::SilentListener silent;
  NetworkContext context;
  auto client = context.create_client("127.0.0.1", std::to_string(silent.port()), false, 11,
                                      quick(std::chrono::milliseconds(300)));
  ASSERT_TRUE(client);
  // Runs on another thread so the test can put its own bound on the call. The client should give
  // up after its 300 ms step; 20 s leaves room for a slow machine.
  auto call = std::async(std::launch::async, [&] { return client->get("/"); });
  ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // get() on the future rethrows here what the client threw on the other thread.
  EXPECT_THROW(call.get(), boost::system::system_error);
}

TEST(HttpClientTest, AServerThatIsDownGivesNoClientAndALogLine) {
  std::uint16_t port = 0;
  {
    // Borrows a port the system has just handed out and releases it at the closing brace, so
    // connecting to it is refused at once instead of timing out.
    test_net::SilentListener gone;
    port = gone.port();
  }
  test_support::LogCapture log("OstrelNet");
  NetworkContext context;
  // A failed connect is reported by a null client and not by an exception, which is why the other
  // tests assert the pointer before using it.
  EXPECT_EQ(context.create_client("127.0.0.1", std::to_string(port), false, 11, quick()), nullptr);
  // The wording is matched as it is logged, so a change to the message has to be made here as
  // well.
  EXPECT_TRUE(log.has_line("Excpetion ' connect: Connection refused ' on Connecting Http to Server 127.0.0.1:" +
                           std::to_string(port)))
      << log.text();
}

TEST(NetworkContextTest, LogsItsLifeAndEndsWithOrWithoutStart) {
  test_support::LogCapture log("OstrelNet");
  { NetworkContext idle; }
  {
    // The inner scope destroys the context before the log is read; otherwise its ending line would
    // be missing.
    NetworkContext started;
    started.start();
  }
  // The first two lines come from the idle context, the other three from the started one. The
  // whole list is compared, so an extra line or another order fails too.
  const std::vector<std::string> expected = {"Context initiated", "Context ending", "Context initiated",
                                             "Context starting", "Context ending"};
  EXPECT_EQ(log.lines(), expected);
}

} // namespace
