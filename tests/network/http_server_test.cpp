// The HTTP server over real loopback sockets, driven by run_for on the test thread.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "network/http_server.h"
#include "network/support/net_peers.h"
#include "support/log_capture.h"

using namespace ostrel::network;
using test_net::RawClient;
using test_net::round_trip;

namespace {

class RecordingHandler : public IHttpRequestHandler {
public:
  std::function<void(Request&, Response&)> fill = [](Request&, Response&) {};
  int calls = 0;
  int headers = 0;
  void handle(Request& request, Response& response) override {
    ++calls;
    fill(request, response);
  }
  bool refuse_header(const Request&, Response&) override {
    ++headers;
    return false;
  }
};

ServerOptions loopback(ServerOptions options = {}) {
  options.address = boost::asio::ip::address_v4::loopback();
  return options;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Refuses every request by its header, as the remote does one without its token.
class RefusingHandler : public RecordingHandler {
public:
  bool refuse_header(const Request&, Response& response) override {
    response.result(boost::beast::http::status::forbidden);
    return true;
  }
};

// The count a refusal line of the log gives ("1 request refused ...", "N requests refused ...").
std::uint64_t refusals_in(const std::string& line) { return std::stoull(line); }

class HttpServerTest : public ::testing::Test {
protected:
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
};

TEST_F(HttpServerTest, AnswerFrameFollowsTheRequest) {
  HttpServer server(0, handler, loopback());
  struct Case {
    const char* request;
    const char* status_line;
    bool connection_close;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK\r\n", false},
      {"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK\r\n", true},
      {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n", true},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.0 200 OK\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto reply = round_trip(server, c.request);
    EXPECT_EQ(reply.rfind(c.status_line, 0), 0u) << reply;
    EXPECT_NE(reply.find("Server: Ostrel\r\n"), std::string::npos);
    EXPECT_NE(reply.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(reply.find("Connection: close\r\n") != std::string::npos, c.connection_close);
    EXPECT_EQ(reply.substr(reply.size() - 4), "\r\n\r\n");
  }
}

TEST_F(HttpServerTest, OneRequestPerConnectionEvenWhenPipelined) {
  HttpServer server(0, handler, loopback());
  RawClient client(server.port());
  client.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto reply = client.read_all(server);
  EXPECT_TRUE(client.closed());
  EXPECT_EQ(occurrences(reply, "HTTP/1.1 200 OK"), 1u) << reply;
  EXPECT_EQ(handler->calls, 1);
  // The second request is answered on a connection of its own.
  EXPECT_EQ(round_trip(server, "GET /b HTTP/1.1\r\nHost: x\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(HttpServerTest, BrokenRequestsGetTheirStatusAndTheServerGoesOn) {
  HttpServer server(0, handler, loopback());
  const std::string post = "POST / HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    const char* name;
    std::string request;
    const char* status_line;
  };
  const Case cases[] = {
      {"header over 8 kB", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"header over 8 kB, never ended", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a'),
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"not HTTP", "NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      // Answered as soon as the parser sees it, not at the end of a header that may never come.
      {"not HTTP, never ended", "NOT HTTP AT ALL\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"field without a colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"over 1 MiB declared", post + "Content-Length: 2000000\r\n\r\n", "HTTP/1.1 413 Payload Too Large\r\n"},
      // The peer is still sending when the answer goes out; it must be able to read it all the same.
      {"over 1 MiB declared and sent", post + "Content-Length: 1048577\r\n\r\n" + std::string(1048577, 'b'),
       "HTTP/1.1 413 Payload Too Large\r\n"},
      {"chunks over 1 MiB", post + "Transfer-Encoding: chunked\r\n\r\n100001\r\n" + std::string(1048577, 'b'),
       "HTTP/1.1 413 Payload Too Large\r\n"},
      {"Content-Length with Transfer-Encoding",
       post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"two lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", "HTTP/1.1 400 Bad Request\r\n"},
      {"bad chunk size", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port());
    client.send(c.request);
    const auto reply = client.read_all(server);
    EXPECT_EQ(reply.rfind(c.status_line, 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(reply.find("Server: Ostrel\r\n"), std::string::npos);
    EXPECT_TRUE(client.closed());
  }
  EXPECT_EQ(server.counts().rejected, std::size(cases));
  {
    // The peer goes away halfway through its request: nobody to answer.
    RawClient client(server.port());
    client.send("GET / HTTP/1.1\r\nHo");
    server.run_for(20);
    client.close();
    server.run_for(20);
  }
  EXPECT_EQ(server.counts().rejected, std::size(cases));
  EXPECT_EQ(handler->calls, 0);
  // Exactly the limit is still taken.
  const auto at_limit =
      round_trip(server, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" + std::string(1048576, 'b'));
  EXPECT_EQ(at_limit.rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(round_trip(server, "GET / HTTP/1.1\r\nHost: x\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_TRUE(test_net::serve_until(server, [&] { return server.counts().open == 0; }));
}

TEST_F(HttpServerTest, ThrowingHandlerGivesAServerErrorAndNeverLeavesRunFor) {
  handler->fill = [](Request&, Response&) { throw std::runtime_error("handler broke"); };
  HttpServer server(0, handler, loopback());
  test_support::LogCapture log("OstrelNet");
  const auto reply = round_trip(server, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << reply;
  EXPECT_TRUE(log.contains("Request handler failed: handler broke"));
  // A body on a status that forbids one fails in the frame, after the handler: also a 500.
  handler->fill = [](Request&, Response& response) {
    response.result(boost::beast::http::status::no_content);
    response.body() = "x";
  };
  EXPECT_EQ(round_trip(server, "GET / HTTP/1.1\r\nHost: x\r\n\r\n").rfind("HTTP/1.1 500", 0), 0u);
}

TEST_F(HttpServerTest, LogsTheTargetAndTheSessionLife) {
  HttpServer server(0, handler, loopback());
  test_support::LogCapture log("OstrelNet");
  round_trip(server, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(log.has_line("Request URL /"));
  EXPECT_TRUE(log.has_line("Async Connect Handle"));
  EXPECT_TRUE(log.has_line("Async Read Job Process"));
  EXPECT_TRUE(log.contains("Http Session Construct "));
  EXPECT_TRUE(log.contains("Http Session Destruct "));
}

TEST_F(HttpServerTest, RefusalsAreLoggedPerPeerAtMostOnceASecondWithAShortExcerpt) {
  auto server = std::make_unique<HttpServer>(0, std::make_shared<RefusingHandler>(), loopback());
  test_support::LogCapture log("OstrelNet");
  const std::string target = "/" + std::string(8000, 'x');
  constexpr int rounds = 150;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    for (const char* peer : {"127.0.0.1", "127.0.0.2"}) {
      RawClient client(server->port(), peer);
      client.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_EQ(client.read_all(*server).rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
    }
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  server.reset(); // writes the refusals still counted
  EXPECT_FALSE(log.contains("Request URL")) << log.text().substr(0, 300);
  for (const std::string peer : {"127.0.0.1", "127.0.0.2"}) {
    SCOPED_TRACE(peer);
    std::uint64_t counted = 0;
    std::size_t lines = 0;
    for (const auto& line : log.lines()) {
      if (line.find(" refused from " + peer + " ") != std::string::npos) {
        ++lines;
        counted += refusals_in(line);
        EXPECT_LT(line.size(), 130u) << line;
        EXPECT_NE(line.find("403 GET /xxx"), std::string::npos) << line;
      }
    }
    // Every refusal counted once; a line when the first comes, then one a second at most, and the rest at the end.
    EXPECT_EQ(counted, static_cast<std::uint64_t>(rounds));
    EXPECT_LE(lines, static_cast<std::size_t>(seconds) + 2) << log.text();
  }
}

TEST_F(HttpServerTest, RefusalsFromManyPeersShareOneBoundOfLines) {
  auto server = std::make_unique<HttpServer>(0, std::make_shared<RefusingHandler>(), loopback());
  test_support::LogCapture log("OstrelNet");
  constexpr int peers = 120;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < peers; ++i) {
    const auto peer = "127.0.1." + std::to_string(i + 1);
    RawClient client(server->port(), peer.c_str());
    client.send("GET /nope HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(client.read_all(*server).rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  server.reset();
  std::uint64_t counted = 0;
  std::size_t lines = 0;
  std::size_t summaries = 0;
  for (const auto& line : log.lines()) {
    if (line.find(" refused from ") != std::string::npos) {
      ++lines;
      counted += refusals_in(line);
      summaries +=
          line.find(" more addresses, past the bound of 10 lines (the last from 127.0.1.") != std::string::npos;
    }
  }
  // Every refusal counted once; ten peers' lines and one summary an interval at most.
  EXPECT_EQ(counted, static_cast<std::uint64_t>(peers));
  EXPECT_LE(lines, 11 * (static_cast<std::size_t>(seconds) + 2)) << log.text();
  EXPECT_GE(summaries, 1u) << log.text();
}

TEST_F(HttpServerTest, IdleConnectionIsClosedAtItsReadDeadline) {
  ServerOptions options;
  options.read_timeout = std::chrono::milliseconds(100);
  HttpServer server(0, handler, loopback(options));
  RawClient idle(server.port());
  EXPECT_EQ(idle.read_all(server), "");
  EXPECT_TRUE(idle.closed());
  // The socket closes on the timer; the session's own end follows in a later handler.
  EXPECT_TRUE(test_net::serve_until(server, [&] { return server.counts().open == 0; }));
  EXPECT_EQ(server.counts().timed_out, 1u);
}

TEST_F(HttpServerTest, DeadlineHoldsForTheWholeRequestWhileBytesKeepComing) {
  ServerOptions options;
  options.read_timeout = std::chrono::milliseconds(500);
  HttpServer server(0, handler, loopback(options));
  RawClient dripping(server.port());
  dripping.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n");
  const auto start = std::chrono::steady_clock::now();
  // One body byte every 50 ms, never the whole body: each read completes, the request never does.
  for (int i = 0; i < 300 && !dripping.closed(); ++i) {
    dripping.send("b");
    dripping.read_all(server, 5);
  }
  const auto lived = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(dripping.closed());
  // Generous beside the 0.5 s deadline for a loaded machine; without a whole-request deadline it lives 15 s.
  EXPECT_LT(lived, std::chrono::seconds(5));
  EXPECT_EQ(handler->calls, 0);
  EXPECT_TRUE(test_net::serve_until(server, [&] { return server.counts().open == 0; }));
  EXPECT_EQ(server.counts().timed_out, 1u);
}

TEST_F(HttpServerTest, TheHeaderHasAShortDeadlineOfItsOwn) {
  ServerOptions options;
  options.header_timeout = std::chrono::milliseconds(200);
  options.read_timeout = std::chrono::seconds(60);
  HttpServer server(0, handler, loopback(options));
  // A header trickling in a byte every 50 ms is closed at its deadline, long before the request's.
  RawClient header(server.port());
  header.send("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  for (int i = 0; i < 300 && !header.closed(); ++i) {
    header.send("a");
    header.read_all(server, 5);
  }
  EXPECT_TRUE(header.closed());
  EXPECT_EQ(server.counts().timed_out, 1u);
  // A body coming as slowly is not held to it: the header was whole in time. Five header deadlines later it is
  // still open, and its request is answered once whole.
  RawClient body(server.port());
  body.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 21\r\n\r\n");
  for (int i = 0; i < 20; ++i) {
    body.send("b");
    body.read_all(server, 5);
  }
  EXPECT_FALSE(body.closed());
  body.send("b");
  EXPECT_EQ(body.read_all(server).rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(server.counts().timed_out, 1u);
}

TEST_F(HttpServerTest, HeadHasGetsFieldsAndNoBodyAndContinueIsSentBeforeTheBody) {
  handler->fill = [](Request& request, Response& response) {
    response.set(boost::beast::http::field::content_type, "text/plain");
    response.body() = "hello " + request.body();
  };
  HttpServer server(0, handler, loopback());
  const auto get = round_trip(server, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto head = round_trip(server, "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(get.substr(get.size() - 6), "hello ");
  EXPECT_NE(get.find("Content-Length: 6\r\n"), std::string::npos) << get;
  EXPECT_EQ(head, get.substr(0, get.size() - 6));

  RawClient client(server.port());
  client.send("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  std::string interim;
  for (int i = 0; i < 300 && interim.find("\r\n\r\n") == std::string::npos; ++i) {
    interim += client.read_all(server, 1);
  }
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_EQ(handler->calls, 2);
  client.send("world");
  const auto reply = client.read_all(server);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_EQ(reply.substr(reply.size() - 11), "hello world");
}

// Refuses the target "/refused" by its header, lets the others on.
class RefusingOneTarget : public RecordingHandler {
public:
  bool refuse_header(const Request& header, Response& response) override {
    ++headers;
    if (header.target() != "/refused") {
      return false;
    }
    response.result(boost::beast::http::status::forbidden);
    return true;
  }
};

// As many connections wait for their header as the server holds sessions: a newcomer closes the oldest of them.
// At the cap of sessions a newcomer with a whole header takes the room of the oldest session whose header the
// handler refused; sessions it let on keep theirs, and when all of them have, the newcomer is closed.
TEST(HttpServerFullTest, AFullServerClosesTheOldestConnectionThatShowedNothing) {
  auto handler = std::make_shared<RefusingOneTarget>();
  ServerOptions options;
  options.max_sessions = 2;
  options.header_timeout = options.read_timeout = options.linger_timeout = std::chrono::seconds(60);
  HttpServer server(0, handler, loopback(options));
  test_support::LogCapture log("OstrelNet");
  const auto start = std::chrono::steady_clock::now();
  const auto open_now = [&](std::size_t n) {
    return test_net::serve_until(server, [&] { return server.counts().open == n; });
  };

  auto idle_first = std::make_unique<RawClient>(server.port(), "127.0.0.2");
  ASSERT_TRUE(open_now(1));
  auto idle_second = std::make_unique<RawClient>(server.port(), "127.0.0.3");
  ASSERT_TRUE(open_now(2));
  auto silent = std::make_unique<RawClient>(server.port(), "127.0.0.7");
  EXPECT_EQ(idle_first->read_all(server), "");
  EXPECT_TRUE(idle_first->closed());
  EXPECT_EQ(server.counts().evicted, 1u);
  EXPECT_EQ(idle_second->read_all(server, 1), "");
  EXPECT_FALSE(idle_second->closed());
  idle_second.reset();
  silent.reset();
  ASSERT_TRUE(open_now(0));

  const std::string refused_header = "POST /refused HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n";
  const std::string shown = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n";
  RawClient refused_first(server.port(), "127.0.0.4");
  refused_first.send(refused_header); // answered 403, then held while its body may come
  ASSERT_TRUE(test_net::serve_until(server, [&] { return handler->headers == 1; }));
  RawClient header_shown(server.port(), "127.0.0.5");
  header_shown.send(shown); // its body still to come
  ASSERT_TRUE(test_net::serve_until(server, [&] { return handler->headers == 2; }));
  ASSERT_EQ(server.counts().open, 2u);
  RawClient header_shown_too(server.port(), "127.0.0.6");
  header_shown_too.send(shown);
  EXPECT_EQ(refused_first.read_all(server).rfind("HTTP/1.1 403", 0), 0u);
  EXPECT_TRUE(refused_first.closed());
  ASSERT_TRUE(test_net::serve_until(server, [&] { return handler->headers == 3; }));
  EXPECT_EQ(server.counts().evicted, 2u);

  // Both open connections have shown their header: nothing of theirs is closed for a newcomer.
  RawClient refused(server.port(), "127.0.0.8");
  refused.send(shown);
  EXPECT_EQ(refused.read_all(server), "");
  EXPECT_TRUE(refused.closed());
  EXPECT_EQ(server.counts().refused, 1u);
  EXPECT_EQ(server.counts().evicted, 2u);
  for (auto* kept : {&header_shown, &header_shown_too}) {
    kept->send("body");
    EXPECT_EQ(kept->read_all(server).rfind("HTTP/1.1 200 OK", 0), 0u);
  }
  EXPECT_EQ(handler->calls, 2);
  // Said in the log while it is full, at most once a second.
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto warnings = occurrences(log.text(), "Http server at its limit of 2 open connections");
  EXPECT_GE(warnings, 1u);
  EXPECT_LE(warnings, static_cast<std::size_t>(seconds) + 1) << log.text();
}

// Headers are read before the owner gets a connection: beside connections from several addresses that never end
// their header or send nothing, the owner (served in short slices) makes sessions only for the requests whose
// header came whole, at once or in pieces, and answers each.
TEST_F(HttpServerTest, TheOwnerIsHandedOnlyConnectionsWithAWholeHeader) {
  ServerOptions options;
  options.header_timeout = options.read_timeout = std::chrono::seconds(60);
  HttpServer server(0, handler, loopback(options));
  test_support::LogCapture log("OstrelNet");
  handler->fill = [](Request& request, Response& response) { response.body() = "got " + request.body(); };
  std::vector<std::unique_ptr<RawClient>> standing;
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    for (int i = 0; i < 6; ++i) {
      standing.push_back(std::make_unique<RawClient>(server.port(), address));
      if (i % 2 == 0) {
        standing.back()->send("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: a");
      }
    }
  }
  ASSERT_TRUE(test_net::serve_until(server, [&] { return server.counts().open == standing.size(); }));
  for (std::size_t i = 0; i < standing.size(); i += 2) {
    standing[i]->send("a\r\nX-More: b");
  }
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    const char* body;
  };
  const std::vector<Case> cases{
      {"whole at once", {"GET / HTTP/1.1\r\nHost: x\r\n\r\n"}, "got "},
      {"in pieces, the end split", {"GET / HTTP/1.1\r\n", "Host: x\r\n\r", "\n"}, "got "},
      {"a byte at a time", {"G", "E", "T", " ", "/", " HTTP/1.1\r", "\n", "\r", "\n"}, "got "},
      {"header in pieces, then its body", {"POST / HTTP/1.1\r\nContent-Length: 2\r\n", "\r\n", "hi"}, "got hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port(), "127.0.0.9");
    std::string reply;
    for (const auto& piece : c.pieces) {
      client.send(piece);
      reply += client.read_all(server, 2);
    }
    reply += client.read_all(server);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply;
    EXPECT_TRUE(reply.ends_with(c.body)) << reply;
  }
  ASSERT_TRUE(test_net::serve_until(server, [&] { return server.counts().open == standing.size(); }));
  EXPECT_EQ(handler->calls, static_cast<int>(cases.size()));
  EXPECT_EQ(log.count("Http Session Construct "), cases.size());
  EXPECT_EQ(server.counts().evicted + server.counts().timed_out, 0u);
  for (auto& peer : standing) {
    EXPECT_EQ(peer->read_all(server, 1), "");
    EXPECT_FALSE(peer->closed());
  }
}

// Connections waiting for their header, as many as the server holds, all never ending theirs: a newcomer takes
// the place of the oldest before the owner serves at all, and a request sent whole is answered beside them.
TEST_F(HttpServerTest, ARequestSentWholeGoesBeforeHeadersThatNeverEnd) {
  ServerOptions options;
  options.max_sessions = 4;
  HttpServer server(0, handler, loopback(options));
  std::vector<std::unique_ptr<RawClient>> trickling;
  for (int i = 0; i < 4; ++i) {
    trickling.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
    trickling.back()->send("GET / HTTP/1.1\r\nX-Slow: ");
  }
  RawClient newcomer(server.port(), "127.0.0.3");
  newcomer.send("GET / HTTP/1.1\r\nX-Slow: ");
  // Never served meanwhile: only the accepting thread can close the oldest.
  const auto not_served = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
  EXPECT_EQ(trickling.front()->read_all(not_served, 2000), "");
  EXPECT_TRUE(trickling.front()->closed());

  RawClient phone(server.port(), "127.0.0.4");
  phone.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(phone.read_all(server).rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(handler->calls, 1);
  EXPECT_GE(server.counts().evicted, 1u);
  // The phone's request was whole or took one place more.
  std::size_t still_open = 0;
  for (std::size_t i = 1; i < trickling.size(); ++i) {
    trickling[i]->read_all(server, 1);
    still_open += trickling[i]->closed() ? 0 : 1;
  }
  EXPECT_EQ(still_open + server.counts().evicted, trickling.size());
}

// A peer that only connects and closes, while the owner does not serve at all: its connections are taken off
// the kernel's queue as they come (it would hold somaxconn of them), and the phone beside it is served.
TEST_F(HttpServerTest, ConnectionsAreTakenAsTheyComeNotInThePolls) {
  HttpServer server(0, handler, loopback());
  std::uint64_t kernel_queue = 4096;
  std::ifstream("/proc/sys/net/core/somaxconn") >> kernel_queue;
  {
    test_net::ConnectFlood flood(server.port(), "127.0.0.2");
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (flood.connected() <= 2 * kernel_queue + 2 && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(flood.connected(), 2 * kernel_queue + 2);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(round_trip(server, "GET / HTTP/1.1\r\nHost: x\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
    }
  }
  EXPECT_EQ(handler->calls, 5);
}

TEST_F(HttpServerTest, OnePeerCannotTakeTheRoomOfTheOthers) {
  ServerOptions options;
  options.max_sessions = 4;
  options.max_sessions_per_peer = 2;
  HttpServer server(0, handler, loopback(options));
  test_support::LogCapture log("OstrelNet");
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
  }
  ASSERT_TRUE(test_net::serve_until(server, [&] { return server.counts().open == 2; }));
  for (int i = 0; i < 3; ++i) {
    RawClient more(server.port(), "127.0.0.2");
    EXPECT_EQ(more.read_all(server), "");
    EXPECT_TRUE(more.closed());
  }
  // Refused by the accepting thread, counted by the owner at its next poll.
  EXPECT_TRUE(test_net::serve_until(server, [&] { return server.counts().refused_per_peer == 3; }));
  EXPECT_TRUE(log.contains(" refused from 127.0.0.2 (past the limit of 2 connections)")) << log.text();
  // The other peers are served beside it, up to their own share.
  for (const char* other : {"127.0.0.1", "127.0.0.3"}) {
    SCOPED_TRACE(other);
    RawClient client(server.port(), other);
    client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.read_all(server).rfind("HTTP/1.1 200 OK", 0), 0u);
  }
  // A connection of the full peer that ends makes room for its next one.
  held.front()->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(held.front()->read_all(server).rfind("HTTP/1.1 200 OK", 0), 0u);
  ASSERT_TRUE(test_net::serve_until(server, [&] { return server.counts().open == 1; }));
  RawClient next(server.port(), "127.0.0.2");
  next.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(next.read_all(server).rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(server.counts().refused_per_peer, 3u);
}

TEST_F(HttpServerTest, DestroyingTheServerClosesOpenConnections) {
  auto server = std::make_unique<HttpServer>(0, handler, loopback());
  RawClient client(server->port());
  ASSERT_TRUE(test_net::serve_until(*server, [&] { return server->counts().open == 1; }));
  server.reset();
  HttpServer other(0, handler, loopback());
  EXPECT_EQ(client.read_all(other, 50), "");
  EXPECT_TRUE(client.closed());
}

TEST_F(HttpServerTest, APortInUseFailsConstructionWithTheStep) {
  HttpServer server(0, handler, loopback());
  try {
    HttpServer second(server.port(), handler, loopback());
    FAIL() << "second server on a port in use";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("bind: ", 0), 0u) << e.what();
  }
}

} // namespace
