// The local remote: its routes, its token and origin rules, its command queue, over real loopback sockets
// where the wire matters and through the handler where only the routing does.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>

#include "network/local_address.h"
#include "network/present_server.h"
#include "network/remote_command.h"
#include "network/slide_target.h"
#include "network/support/alloc_peak.h"
#include "network/support/net_peers.h"
#include "support/log_capture.h"

#include <spdlog/sinks/rotating_file_sink.h>

using namespace ostrel::pres_client;
using ostrel::network::Request;
using ostrel::network::Response;
namespace http = boost::beast::http;

namespace {

// Options for a server that listens on 127.0.0.1. No port is set here, so tests read the real one
// back from remote.port(). A non-empty token stays fixed, which keeps targets such as "/tok/"
// predictable. An empty token makes the server create its own, which the hint test relies on.
impl::LocalServerOptions loopback(const std::string& token = "tok") {
  impl::LocalServerOptions options;
  options.server.address = boost::asio::ip::address_v4::loopback();
  options.token = token;
  return options;
}

// Calls the controller directly, with no socket and no Host header, so only routing and body
// reading are exercised. The Host and Origin rules need over_socket. Passing nullptr as
// content_type leaves that header out altogether. 11 is Beast's number for HTTP/1.1.
Response handle(SimpleController& controller, http::verb verb, const std::string& target, const std::string& body = {},
                const char* content_type = "application/json") {
  Request request{verb, target, 11};
  if (content_type) {
    request.set(http::field::content_type, content_type);
  }
  request.body() = body;
  Response response{http::status::ok, 11};
  controller.handle(request, response);
  return response;
}

std::string field(const Response& response, http::field name) {
  const auto it = response.find(name);
  return it == response.end() ? std::string("<none>") : std::string(it->value());
}

// One request over a socket, served by the remote's own take_commands; what it queued goes to `taken`.
// A Host of "127.0.0.1" without a port gets the server's port, as a browser sends it.
std::string over_socket(impl::PresentServer_2& remote, std::string request, std::deque<PresentCommand>& taken) {
  if (const auto at = request.find("Host: 127.0.0.1\r\n"); at != std::string::npos) {
    request.insert(at + 15, ":" + std::to_string(remote.port()));
  }
  test_net::RawClient client(static_cast<std::uint16_t>(remote.port()));
  client.send(request);
  // Client and server share this thread. The server makes progress while take_commands runs, so
  // the callback has to keep calling it, or read_all would wait for a reply that nobody is
  // producing.
  return client.read_all([&] {
    for (auto& c : remote.take_commands()) {
      taken.push_back(c);
    }
  });
}

// The editor's poll on a thread of its own while it lives, so that the test thread can be the peers.
class PollingThread {
public:
  // The thread captures both this object and the remote by reference, so the remote has to be
  // declared first and outlive it. Commands returned by the poll are thrown away, so use this
  // where replies or counts matter and the queue does not.
  explicit PollingThread(impl::PresentServer_2& remote)
      : thread_([this, &remote] {
          while (!stop_) {
            remote.take_commands();
          }
        }) {}
  // The flag has to be set before the join, or the loop would not end. Once the destructor returns
  // nothing polls the remote any more, which is why tests put this object in an inner block and
  // read the server's counts after it.
  ~PollingThread() {
    stop_ = true;
    thread_.join();
  }
  PollingThread(const PollingThread&) = delete;
  PollingThread& operator=(const PollingThread&) = delete;

private:
  std::atomic<bool> stop_{false};
  // Declared after stop_ on purpose: members are initialised in declaration order, and the thread
  // may read stop_ as soon as it is started.
  std::thread thread_;
};

// extra_headers is pasted between the Host and Content-Length lines, so each header in it must end
// with "\r\n". An empty string adds none. Content-Length is taken from the body, so a test that
// wants a wrong or unfinished length has to write its request by hand. The Host has no port, which
// over_socket adds.
std::string post(const std::string& target, const std::string& body, const std::string& extra_headers) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(SimpleControllerTest, RoutesUnderTheTokenPath) {
  SimpleController controller("tok");
  struct Case {
    const char* target;
    http::status status;
    const char* content_type;
    const char* body_start;
  };
  // The rows fix the edges of the routing. The token must be a whole path segment, so "/tokx/" and
  // "/to" are forbidden, while the bare "/tok" redirects. File names match by exact case, a
  // backslash separates like a slash, and unknown names under the token get the plain greeting. An
  // unknown .js name is the exception in this table and gives 404.
  const Case cases[] = {
      {"/tok/", http::status::ok, "text/html", "<!DOCTYPE html>"},
      {"/tok/?x", http::status::ok, "text/plain", "Hello World"},
      {"/tok/page.html", http::status::ok, "text/plain", "Hello World"},
      {"/tok/STYLE.CSS", http::status::ok, "text/plain", "Hello World"},
      {"/tok/a/b/style.css", http::status::ok, "text/css", ":root"},
      {"/tok/kelvo/static/css/tab_screens.css", http::status::ok, "text/css", "@media screen and (min-width: 501px)"},
      {"/tok/x\\create_controls.js", http::status::ok, "text/javascript", "async function get_list"},
      {"/tok/kelvo/get_user_list.js", http::status::not_found, "text/plain", "Not Found"},
      {"/tok/kelvo/get_user_list", http::status::ok, "application/json", "null"},
      {"/tok", http::status::found, "<none>", ""},
      {"/", http::status::forbidden, "text/plain", "Forbidden"},
      {"/kelvo/get_user_list", http::status::forbidden, "text/plain", "Forbidden"},
      {"/tokx/", http::status::forbidden, "text/plain", "Forbidden"},
      {"/to", http::status::forbidden, "text/plain", "Forbidden"},
      {"", http::status::forbidden, "text/plain", "Forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = handle(controller, http::verb::get, c.target);
    EXPECT_EQ(response.result(), c.status);
    EXPECT_EQ(field(response, http::field::content_type), c.content_type);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test that
    // does not scan the whole body. An empty body_start matches anything, so the "/tok" row says
    // nothing about the body.
    EXPECT_EQ(response.body().rfind(c.body_start, 0), 0u) << response.body().substr(0, 80);
  }
  EXPECT_EQ(field(handle(controller, http::verb::get, "/tok"), http::field::location), "/tok/");
  // Any other method on the command route queues nothing and answers empty.
  const auto get_add = handle(controller, http::verb::get, "/tok/kelvo/add_current_control");
  EXPECT_EQ(get_add.result(), http::status::ok);
  EXPECT_EQ(field(get_add, http::field::content_type), "<none>");
  EXPECT_TRUE(get_add.body().empty());
  EXPECT_TRUE(controller.commands.empty());
}

TEST(SimpleControllerTest, CommandBodiesAreReadOrRefused) {
  SimpleController controller("tok");
  struct Case {
    std::string body;
    std::optional<PresentCommand> queued;
  };
  // An index may be a boolean or a number, and ends up as 32 bits. Fractions are cut towards zero
  // (-2.9 gives -2). The integer 4294967297 is 2^32 + 1 and wraps to 1, whereas the floating-point
  // 1e300 is clamped to INT32_MAX. Strings and null are refused as an index, and so are trailing
  // text, comments and invalid UTF-8 anywhere in the body.
  const std::vector<Case> cases = {
      {R"({"index":3,"command":"jump_A","other":1})", PresentCommand{3, "jump_A"}},
      {R"({"index":true,"command":"slow_Next"})", PresentCommand{1, "slow_Next"}},
      {R"({"index":false,"command":"x"})", PresentCommand{0, "x"}},
      {R"({"index":2.9,"command":"x"})", PresentCommand{2, "x"}},
      {R"({"index":-2.9,"command":"x"})", PresentCommand{-2, "x"}},
      {R"({"index":4294967297,"command":"x"})", PresentCommand{1, "x"}},
      {R"({"index":1e300,"command":"x"})", PresentCommand{INT32_MAX, "x"}},
      {R"({"index":-1e300,"command":"x"})", PresentCommand{INT32_MIN, "x"}},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {"{}", std::nullopt},
      {"[1,2]", std::nullopt},
      {R"({"index":"1","command":"x"})", std::nullopt},
      {R"({"index":null,"command":"x"})", std::nullopt},
      {R"({"index":1,"command":5})", std::nullopt},
      {R"({"index":1})", std::nullopt},
      {R"({"index":1,"command":"x"} trailing)", std::nullopt},
      {"{\"index\":1,\"command\":\"\xff\"}", std::nullopt},
      {R"({"index":1,"command":"x"} // comment)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto response = handle(controller, http::verb::post, "/tok/kelvo/add_current_control", c.body);
    if (c.queued) {
      EXPECT_EQ(response.result(), http::status::ok);
      EXPECT_TRUE(response.body().empty());
      // An ASSERT, because front() on an empty queue in the next step would be undefined
      // behaviour.
      ASSERT_EQ(controller.commands.size(), 1u);
      EXPECT_EQ(controller.commands.front(), *c.queued);
    } else {
      EXPECT_EQ(response.result(), http::status::bad_request);
      EXPECT_TRUE(controller.commands.empty());
    }
    // One controller serves all the rows, so the queue is emptied after each. Otherwise the next
    // accepted row would find two commands and the next refused row would find one.
    controller.commands.clear();
  }
}

// With every list empty the reply is the JSON null, not an empty object. Each entry gets its
// list's prefix, and the slow-motion list pairs the key "slowmo_list" with the shorter prefix
// "slow_". Quotes are escaped as JSON requires, but angle brackets pass through unchanged, so
// escaping for HTML is left to whoever displays the names.
TEST(SimpleControllerTest, ListReplyHasOnlyTheNonEmptyLists) {
  SimpleController controller("tok");
  EXPECT_EQ(controller.get_user_list(), "null");
  controller.jump_list = {"Prev", "Next", "<b>Stage</b> \"one\""};
  EXPECT_EQ(controller.get_user_list(), R"({"jump_list":["jump_Prev","jump_Next","jump_<b>Stage</b> \"one\""]})");
  controller.move_list = {"Front"};
  controller.slowmo_list = {"Stop"};
  EXPECT_EQ(controller.get_user_list(),
            R"({"jump_list":["jump_Prev","jump_Next","jump_<b>Stage</b> \"one\""],"move_list":["move_Front"],)"
            R"("slowmo_list":["slow_Stop"]})");
}

TEST(PresentServerTest, CommandPostNeedsJsonAndItsOwnOrigin) {
  impl::PresentServer_2 remote(0, 0, loopback());
  const std::string own = "http://127.0.0.1";
  const std::string body = R"({"index":1,"command":"jump_Next"})";
  struct Case {
    const char* name;
    std::string target;
    std::string headers;
    const char* status_line;
    bool queued;
    // Rows that leave this out use the server's own address. An empty string means that the
    // request is sent with no Host line.
    std::string host = "127.0.0.1";
  };
  const std::vector<Case> cases = {
      {"page's own request", "/tok/kelvo/add_current_control",
       "Content-Type: application/json\r\nOrigin: " + own + "\r\n", "HTTP/1.1 200 OK", true},
      {"no origin, with charset", "/tok/kelvo/add_current_control", "Content-Type: application/json; charset=UTF-8\r\n",
       "HTTP/1.1 200 OK", true},
      {"text/plain, as another page can send unasked", "/tok/kelvo/add_current_control", "Content-Type: text/plain\r\n",
       "HTTP/1.1 415 Unsupported Media Type", false},
      {"no content type", "/tok/kelvo/add_current_control", "", "HTTP/1.1 415 Unsupported Media Type", false},
      {"foreign origin", "/tok/kelvo/add_current_control",
       "Content-Type: application/json\r\nOrigin: http://127.0.0.1:9\r\n", "HTTP/1.1 403 Forbidden", false},
      {"opaque origin", "/tok/kelvo/add_current_control", "Content-Type: application/json\r\nOrigin: null\r\n",
       "HTTP/1.1 403 Forbidden", false},
      {"no token", "/kelvo/add_current_control", "Content-Type: application/json\r\n", "HTTP/1.1 403 Forbidden", false},
      {"wrong token", "/tak/kelvo/add_current_control", "Content-Type: application/json\r\n", "HTTP/1.1 403 Forbidden",
       false},
      // A page on a name rebound to this machine: its Origin equals its Host, but the Host is not ours.
      {"rebinding name", "/tok/kelvo/add_current_control", "Content-Type: application/json\r\nOrigin: " + own + "\r\n",
       "HTTP/1.1 403 Forbidden", false, "rebind.example"},
      {"no host", "/tok/kelvo/add_current_control", "Content-Type: application/json\r\n", "HTTP/1.1 403 Forbidden",
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<PresentCommand> taken;
    // The Host the browser sends carries the port; the origin must match it exactly.
    auto request = post(c.target, body, c.headers);
    const auto host = c.host + ":" + std::to_string(remote.port());
    request.replace(request.find("Host: 127.0.0.1\r\n"), 17, c.host.empty() ? "" : "Host: " + host + "\r\n");
    // Only a row whose Origin is exactly `own` is rewritten; at + 8 skips "Origin: ". The row with
    // port 9 does not match, because the search expects the line break straight after the address,
    // so it stays foreign. In the rebinding row the Origin follows the changed host, so the two
    // agree and only the Host rule can refuse it.
    if (auto at = request.find("Origin: " + own + "\r\n"); at != std::string::npos) {
      request.replace(at + 8, own.size(), "http://" + host);
    }
    const auto reply = over_socket(remote, request, taken);
    EXPECT_EQ(reply.rfind(c.status_line, 0), 0u) << reply;
    EXPECT_EQ(taken.size(), c.queued ? 1u : 0u);
  }
}

TEST(PresentServerTest, RefusedHeadersAreAnsweredBeforeAnyBody) {
  impl::PresentServer_2 remote(0, 0, loopback());
  const std::string port = std::to_string(remote.port());
  // Only the header is sent; the refusal must not wait for the declared body.
  const std::string cases[] = {
      "POST /kelvo/add_current_control HTTP/1.1\r\nHost: 127.0.0.1:" + port +
          "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n",
      "POST /x HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nExpect: 100-continue\r\nContent-Length: 1000\r\n\r\n",
      "POST /tok/kelvo/add_current_control HTTP/1.1\r\nHost: rebind.example:" + port +
          "\r\nExpect: 100-continue\r\nContent-Length: 1000\r\n\r\n",
  };
  // And with the body sent along, unread: the peer still reads the refusal before the connection closes.
  const std::string with_body = "POST /kelvo/add_current_control HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nContent-Type: application/json\r\nContent-Length: 524288\r\n\r\n" +
                                std::string(524288, ' ');
  for (const auto& request : {cases[0], cases[1], cases[2], with_body}) {
    // Cut to 120 characters so that a failure does not print the half-megabyte body.
    SCOPED_TRACE(request.substr(0, 120));
    test_net::RawClient client(static_cast<std::uint16_t>(remote.port()));
    client.send(request);
    const auto reply = client.read_all([&] { remote.take_commands(); });
    // In the last case the server holds unread input when it refuses. Closing a TCP socket in that
    // state can reset the connection and destroy a reply that is still on its way, so finding the
    // complete status line here shows that the close was orderly.
    EXPECT_EQ(reply.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(client.closed());
  }
}

// The token is placed in the path and again in the query, because both are part of the logged URL
// and replacing just the first occurrence would still leak it.
TEST(PresentServerTest, LogsRequestsWithoutTheToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  impl::PresentServer_2 remote(0, 0, loopback(token));
  // Capturing starts after the server has been built, so the check covers what is logged while
  // serving the request and not what construction logs.
  test_support::LogCapture log("OstrelNet");
  std::deque<PresentCommand> taken;
  over_socket(remote, "GET /" + token + "/kelvo/get_user_list?" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
              taken);
  EXPECT_TRUE(log.has_line("Request URL /<token>/kelvo/get_user_list?<token>"));
  EXPECT_FALSE(log.contains(token));
}

TEST(PresentServerTest, FloodsOfBodiesAreClosedByTheDeadlineWhileOthersAreServed) {
  auto options = loopback();
  // Short enough to keep the test quick. The limits further down are computed from this value, so
  // it can be changed in this one place.
  options.server.read_timeout = std::chrono::milliseconds(1500);
  // All from one address: the deadline, not the share of one peer, is what this shows.
  options.server.max_sessions_per_peer = options.server.max_sessions;
  impl::PresentServer_2 remote(0, 0, options);
  const std::string port = std::to_string(remote.port());
  // The editor's poll, on a thread of its own so that the test thread can be the attacker.
  std::atomic<bool> stop{false};
  // This thread is joined by hand further down, so nothing in between may leave the test early. An
  // ASSERT there would destroy a joinable thread, which terminates the program.
  std::thread pump([&] {
    while (!stop) {
      remote.take_commands();
    }
  });
  using clock = std::chrono::steady_clock;
  // One non-blocking client connection. `out` points to a string shared by many peers, which
  // avoids 150 copies of a body of about 1 MiB, so that string must outlive the peer. `lived`
  // stays empty while the connection is open and then holds the time it lasted.
  struct Peer {
    int fd;
    const std::string* out;
    std::size_t sent = 0;
    bool drip = false;
    clock::time_point opened = clock::now();
    std::optional<clock::duration> lived;
    std::string in;
  };
  // The connect call returns before the connection is made, since the socket is non-blocking, and
  // its result is not looked at. serve_peer treats the errors of a pending connect as "still
  // open". The address of `out` is kept, so pass a named string and not a temporary.
  const auto open_peer = [&](const std::string& out, bool drip) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(remote.port()));
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    Peer peer{};
    peer.fd = fd;
    peer.out = &out;
    peer.drip = drip;
    peer.opened = clock::now();
    return peer;
  };
  std::vector<Peer> peers;
  // Half send all but 100 bytes of a declared 1 MiB body to a path without the token; half drip a body under the
  // token, a byte now and then, never finishing it.
  const std::string flood = "POST /x HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                            "\r\nContent-Type: application/json\r\nContent-Length: 1048576\r\n\r\n" +
                            std::string(1048576 - 100, ' ');
  const std::string drip = "POST /tok/kelvo/add_current_control HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                           "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
  // Even numbers flood and odd ones drip, 150 of each.
  for (int i = 0; i < 300; ++i) {
    peers.push_back(i % 2 ? open_peer(drip, true) : open_peer(flood, false));
  }
  const std::string get = "GET /tok/kelvo/get_user_list HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
  Peer normal = open_peer(get, false);
  // Bounds the loop to 21.5 s (1.5 + 20), so that connections the server fails to close make the
  // test fail instead of hang.
  const auto give_up = clock::now() + options.server.read_timeout + std::chrono::seconds(20);
  auto last_drip = clock::now();
  // Does one step for one peer without blocking: send what it can, then look for a reply or a
  // close. A single thread can therefore drive all 301 connections in turn, and a slow one does
  // not hold up the rest.
  const auto serve_peer = [&](Peer& peer) {
    if (peer.lived) {
      return;
    }
    if (peer.sent < peer.out->size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error, where the default would
      // raise SIGPIPE and end the whole test program. A failed send leaves `sent` unchanged, so
      // the same bytes are offered again in the next round.
      const auto n = ::send(peer.fd, peer.out->data() + peer.sent, peer.out->size() - peer.sent, MSG_NOSIGNAL);
      if (n > 0) {
        peer.sent += static_cast<std::size_t>(n);
      }
    } else if (peer.drip && clock::now() - last_drip > std::chrono::milliseconds(100)) {
      ::send(peer.fd, " ", 1, MSG_NOSIGNAL);
    }
    char buffer[4096];
    // Zero means that the server closed the connection in the normal way. The four error codes
    // tested below mean "nothing yet" or "not connected yet"; any other error, such as a reset,
    // counts as closed as well.
    const auto n = ::recv(peer.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      peer.in.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS && errno != ENOTCONN)) {
      peer.lived = clock::now() - peer.opened;
    }
  };
  const auto all_closed = [&] {
    return normal.lived && std::all_of(peers.begin(), peers.end(), [](const Peer& p) { return p.lived.has_value(); });
  };
  while (!all_closed() && clock::now() < give_up) {
    for (auto& peer : peers) {
      serve_peer(peer);
    }
    serve_peer(normal);
    // The drip time is shared by all the peers and moves on only after the whole round. If
    // serve_peer updated it, the first dripping peer would use up the interval and the others
    // would stay silent.
    if (clock::now() - last_drip > std::chrono::milliseconds(100)) {
      last_drip = clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  pump.join();
  EXPECT_EQ(normal.in.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << normal.in;
  // The target is the deadline plus 1 s; the margin beyond it is for a loaded machine. Without the deadline holding
  // whatever the peer sends, neither kind is ever closed.
  const auto limit = options.server.read_timeout + std::chrono::seconds(4);
  clock::duration longest{};
  for (auto& peer : peers) {
    ::close(peer.fd);
    // Peers that are still open add nothing to `longest`, so the time limit alone could pass with
    // connections left hanging. The all_closed check covers that case.
    if (peer.lived) {
      longest = std::max(longest, *peer.lived);
    }
  }
  ::close(normal.fd);
  EXPECT_TRUE(all_closed());
  EXPECT_LT(longest, limit) << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
}

// How many of `asked` requests under the token, one connection each from 127.0.0.1 and `browser` in turn, get
// their answer; the remote is polled by a thread of the caller's.
int phone_answers(std::uint16_t port, const char* browser, int asked) {
  // Only sleeps, since the caller's thread already polls the remote. Calling take_commands from
  // here would make two threads use the server at once.
  const auto wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
  int answered = 0;
  for (int i = 0; i < asked; ++i) {
    test_net::RawClient phone(port, i % 2 == 0 ? "127.0.0.1" : browser);
    phone.send("GET /tok/kelvo/get_user_list HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    answered += phone.read_all(wait, 1000).rfind("HTTP/1.1 200 OK\r\n", 0) == 0 ? 1 : 0;
  }
  return answered;
}

// A slowloris peer holds 1,000 connections from 127.0.0.2, trickling headers that never end, while the phone
// (127.0.0.1) and the presenter's browser (127.0.0.3) ask under the token: every one of theirs is answered.
TEST(PresentServerTest, ATricklingPeerLeavesRoomForThePhone) {
  // Both ends of each connection live in this process, so a connection that the server holds takes
  // two descriptors. The usual soft limit of many systems is too low for this, and the test is
  // then skipped, not failed.
  if (!test_net::raise_open_file_limit(4096)) {
    GTEST_SKIP() << "needs 4096 open files (ulimit -n)";
  }
  impl::PresentServer_2 remote(0, 0, loopback());
  const auto port = static_cast<std::uint16_t>(remote.port());
  int answered = 0;
  constexpr int asked = 26;
  {
    // Declared before the flood, so it is destroyed after it: the server is still being polled
    // while the flood shuts down. This holds when the ASSERT below leaves the block early too.
    PollingThread poll(remote);
    test_net::TrickleFlood flood(port, "127.0.0.2", 1000);
    // Every connection opened, refused or held, and opened again.
    for (int i = 0; i < 3000 && flood.opened() < 2000; ++i) {
      // Waits 30 s at most (3000 times 10 ms). Reaching 2000 openings with 1000 connections shows
      // that the flood has gone round again and is not just starting when the phone begins to ask.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(flood.opened(), 2000u);
    answered = phone_answers(port, "127.0.0.3", asked);
  }
  EXPECT_EQ(answered, asked);
  // Together the two counts show which rule did the work. The flood ran into the cap for one
  // address, and nothing was turned away because the server as a whole was full.
  EXPECT_GT(remote.server().counts().refused_per_peer, 0u);
  EXPECT_EQ(remote.server().counts().refused, 0u);
}

// A hundred addresses of 16 trickling connections each (1,600, past the 512 the server holds), every one opened
// again as soon as it is closed: each address within its own cap, and no token shown. The phone and the
// presenter's browser still get every answer, and the log says that the server is full.
TEST(PresentServerTest, ManyTricklingAddressesLeaveRoomForTheToken) {
  if (!test_net::raise_open_file_limit(4096)) {
    GTEST_SKIP() << "needs 4096 open files (ulimit -n)";
  }
  impl::PresentServer_2 remote(0, 0, loopback());
  const auto port = static_cast<std::uint16_t>(remote.port());
  test_support::LogCapture log("OstrelNet");
  int answered = 0;
  constexpr int asked = 26;
  {
    PollingThread poll(remote);
    std::vector<std::unique_ptr<test_net::TrickleFlood>> floods;
    for (int i = 0; i < 100; ++i) {
      floods.push_back(
          std::make_unique<test_net::TrickleFlood>(port, ("127.0.0." + std::to_string(i + 2)).c_str(), 16));
    }
    const auto opened = [&] {
      std::uint64_t n = 0;
      for (const auto& flood : floods) {
        n += flood->opened();
      }
      return n;
    };
    // Every connection opened, and as many again after the server closed them.
    for (int i = 0; i < 3000 && opened() < 3200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // 3200 is twice the 100 times 16 connections, so by now the server has had to close many of
    // them and the phone meets it under steady pressure.
    ASSERT_GE(opened(), 3200u);
    answered = phone_answers(port, "127.0.0.200", asked);
  }
  EXPECT_EQ(answered, asked);
  // At the overall limit the server makes room by closing connections it already holds, which is
  // how requests that carry the token still get in.
  EXPECT_GT(remote.server().counts().evicted, 0u);
  EXPECT_TRUE(log.contains("Http server at its limit of 512 open connections")) << log.text().substr(0, 2000);
}

// Two thousand tokenless requests with 8 kB targets (16 MB, were they logged whole) into a log that rotates
// through three files of 64 KiB: the start-up line is still there, and the refusals took a line a second.
TEST(PresentServerTest, ARefusalFloodLeavesTheStartUpLinesInTheLog) {
  // The process id keeps test runs at the same time from sharing a folder. It is emptied first
  // because every file found in it is read back later, and leftovers would count towards the size.
  const auto folder = std::filesystem::temp_directory_path() / ("kelvo_refusal_log_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::chrono::steady_clock::time_point start;
  double seconds = 0;
  {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((folder / "remote.log").string(), 64 * 1024, 3);
    test_support::LogCapture previous("OstrelNet"); // put back afterwards
    // spdlog throws when a name is registered twice, so the logger that holds the name has to be
    // dropped before the file logger can take its place. `previous` is created first so that it
    // can restore the earlier state at the end of the block.
    spdlog::drop("OstrelNet");
    auto logger = std::make_shared<spdlog::logger>("OstrelNet", sink);
    spdlog::register_logger(logger);
    logger->info("Logs Setup Done");
    {
      impl::PresentServer_2 remote(0, 0, loopback());
      const auto port = static_cast<std::uint16_t>(remote.port());
      // The server and this thread sit in a block of their own so that both are gone before the
      // logger is flushed and dropped. Lines written during shutdown therefore still reach the
      // files that are read back.
      PollingThread poll(remote);
      start = std::chrono::steady_clock::now();
      const std::string request =
          "GET /" + std::string(8000, 'x') + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
      // Atomic because all four client threads add to it. Four threads of 500 requests give the
      // 2000 expected below.
      std::atomic<int> refused{0};
      std::vector<std::thread> peers;
      for (int t = 0; t < 4; ++t) {
        peers.emplace_back([&] {
          const auto wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
          for (int i = 0; i < 500; ++i) {
            test_net::RawClient client(port);
            client.send(request);
            refused += client.read_all(wait, 5000).rfind("HTTP/1.1 403 Forbidden\r\n", 0) == 0 ? 1 : 0;
          }
        });
      }
      for (auto& peer : peers) {
        peer.join();
      }
      EXPECT_EQ(refused, 2000);
    }
    // Taken after the server is gone, so that the time covers all the lines it could have written.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger->flush();
    spdlog::drop("OstrelNet");
  }
  std::string text;
  // Directory order is not defined, so the rotated files may be joined out of sequence. The checks
  // below look only for text and total size, and neither depends on the order.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove_all(folder);
  EXPECT_NE(text.find("Logs Setup Done"), std::string::npos);
  EXPECT_NE(text.find(" requests refused from 127.0.0.1 (the last: 403 GET /xxx"), std::string::npos)
      << text.substr(0, 500);
  // The start-up line, and a line of about 150 bytes a second at most (the first and the last as well).
  EXPECT_LT(static_cast<double>(text.size()), 200 * (seconds + 3)) << text.substr(0, 500);
}

// Command bodies are measured before they are parsed: a body past the size bound is refused unparsed, one nested
// past the depth bound too, while the shapes a page sends are taken. No body makes the server build a tree.
TEST(PresentServerTest, CommandBodiesAreBoundedBeforeTheyAreParsed) {
  impl::PresentServer_2 remote(0, 0, loopback());
  // A depth of 3 gives "[[[]]]", so the text is twice as long as it is deep.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Left without its closing brace so that each case can add a member or padding before ending the
  // object. The object itself is one level, which is why 16 nested arrays inside it make 17.
  const std::string command = R"({"index":1,"command":"jump_A")";
  struct Case {
    const char* name;
    std::string body;
    const char* status_line;
  };
  // The cases sit on both sides of each bound: depth 16 is taken and 17 refused, exactly
  // command_body_limit bytes are taken and one more refused. Size is judged first, as the deeply
  // nested oversized bodies get 413 and not 400. Brackets inside a string do not count as nesting,
  // even after an escaped quote.
  const std::vector<Case> cases = {
      {"1 MiB of nested arrays", nested(512 * 1024), "HTTP/1.1 413 Payload Too Large\r\n"},
      {"nested arrays one byte past the size bound", nested(command_body_limit / 2) + " ",
       "HTTP/1.1 413 Payload Too Large\r\n"},
      {"a command nested 17 deep", command + ",\"more\":" + nested(16) + "}", "HTTP/1.1 400 Bad Request\r\n"},
      {"a command nested 16 deep", command + ",\"more\":" + nested(15) + "}", "HTTP/1.1 200 OK\r\n"},
      {"brackets in a string", command + ",\"more\":\"" + std::string(40, '[') + "\\\"{\"}", "HTTP/1.1 200 OK\r\n"},
      {"at the size bound", command + "}" + std::string(command_body_limit - command.size() - 1, ' '),
       "HTTP/1.1 200 OK\r\n"},
  };
  testing::internal::CaptureStdout(); // the echo
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = post("/tok/kelvo/add_current_control", c.body, "Content-Type: application/json\r\n");
    std::deque<PresentCommand> taken;
    // Set after the request has been built, so that string is not part of the peak. The copies
    // made while sending, receiving and answering are.
    test_net::heap_mark();
    const auto reply = over_socket(remote, request, taken);
    const auto peak = test_net::heap_peak_since_mark();
    EXPECT_EQ(reply.rfind(c.status_line, 0), 0u) << reply.substr(0, 200);
    // Whether a command is expected follows from the status line: a 200 must queue exactly one,
    // and a refusal none.
    EXPECT_EQ(taken.size(), std::string(c.status_line).find("200") != std::string::npos ? 1u : 0u);
    // The request itself is held a few times over (buffer, body, the client's copy); a parsed tree of 1 MiB of
    // brackets took tens of megabytes.
    EXPECT_LT(peak, 8u << 20) << peak;
  }
  testing::internal::GetCapturedStdout();
}

TEST(PresentServerTest, MalformedBodyGets400AndTakeCommandsGoesOn) {
  impl::PresentServer_2 remote(0, 0, loopback());
  std::deque<PresentCommand> taken;
  const auto reply = over_socket(
      remote, post("/tok/kelvo/add_current_control", "{\"index\":", "Content-Type: application/json\r\n"), taken);
  EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request", 0), 0u) << reply;
  EXPECT_TRUE(taken.empty());
  // A parse error has to end as a 400 reply and must not escape from take_commands, since that
  // call runs in the application's own loop. The second call shows that the server still works and
  // that nothing was left in the queue.
  EXPECT_TRUE(remote.take_commands().empty());
}

TEST(PresentServerTest, BodiesAreEchoedAsABoundedEscapedExcerpt) {
  impl::PresentServer_2 remote(0, 0, loopback());
  std::deque<PresentCommand> taken;
  // The raw escape byte would change a terminal's colours if it were echoed as it is. The 400
  // spaces make the body 433 bytes long, far enough past the excerpt's bound that the echo has to
  // end in "... (433 bytes)".
  const std::string body = "{\"index\":1,\"command\":\"\x1b[31mred\"," + std::string(400, ' ') + "}";
  testing::internal::CaptureStdout();
  over_socket(remote, post("/tok/kelvo/add_current_control", body, "Content-Type: application/json\r\n"), taken);
  const auto captured = testing::internal::GetCapturedStdout();
  // The console logger writes here too; the echo is the line that holds the body.
  const auto start = captured.find("{\"index\"");
  ASSERT_NE(start, std::string::npos) << captured;
  // The + 1 keeps the line break in the excerpt, because a check below expects it straight after
  // the byte count.
  const auto out = captured.substr(start, captured.find('\n', start) + 1 - start);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_NE(out.find("\\x1b[31mred"), std::string::npos) << out;
  EXPECT_NE(out.find("... (" + std::to_string(body.size()) + " bytes)\n"), std::string::npos) << out;
  EXPECT_LT(out.size(), 300u);
}

TEST(PresentServerTest, CommandsComeOutInOrderAndOnce) {
  impl::PresentServer_2 remote(0, 0, loopback());
  // Both clients connect and send before the server is polled for the first time, so both requests
  // are waiting when it starts. The expected order is the order in which they connected.
  test_net::RawClient first(static_cast<std::uint16_t>(remote.port()));
  test_net::RawClient second(static_cast<std::uint16_t>(remote.port()));
  const auto command = [&](const std::string& body) {
    auto request = post("/tok/kelvo/add_current_control", body, "Content-Type: application/json\r\n");
    return request.insert(request.find("127.0.0.1") + 9, ":" + std::to_string(remote.port()));
  };
  first.send(command(R"({"index":0,"command":"jump_Prev"})"));
  second.send(command(R"({"index":1,"command":"jump_Next"})"));
  std::deque<PresentCommand> taken;
  for (int i = 0; i < 300 && taken.size() < 2; ++i) {
    for (auto& c : remote.take_commands()) {
      taken.push_back(c);
    }
  }
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0], (PresentCommand{0, "jump_Prev"}));
  EXPECT_EQ(taken[1], (PresentCommand{1, "jump_Next"}));
  EXPECT_TRUE(remote.take_commands().empty());
}

TEST(PresentServerTest, PublishingReplacesTheLists) {
  impl::PresentServer_2 remote(0, 0, loopback());
  remote.publish_lists({"Prev", "Next"}, {"Front"}, {"Stop"});
  // The form with two lists sets the jump and slow-motion lists and leaves the move list empty.
  // The earlier "Front" must therefore be gone from the reply, which shows that publishing
  // replaces and does not merge.
  remote.publish_lists({"Prev"}, {"Stop"});
  std::deque<PresentCommand> taken;
  const auto reply = over_socket(remote, "GET /tok/kelvo/get_user_list HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", taken);
  EXPECT_NE(reply.find("\r\n\r\n{\"jump_list\":[\"jump_Prev\"],\"slowmo_list\":[\"slow_Stop\"]}"), std::string::npos)
      << reply;
}

TEST(PresentServerTest, PollsAreThrottledByTheInterval) {
  // Within the first interval after construction nothing is served, whatever is waiting.
  impl::PresentServer_2 slow(0, 3'600'000, loopback());
  test_net::RawClient waiting(static_cast<std::uint16_t>(slow.port()));
  waiting.send(
      post("/tok/kelvo/add_current_control", R"({"index":0,"command":"x"})", "Content-Type: application/json\r\n"));
  std::deque<PresentCommand> taken;
  EXPECT_EQ(waiting.read_all([&] { slow.poll(); }, 20), "");
  EXPECT_FALSE(waiting.closed());
  // The interval holds for take_commands as well as for poll: the request is still waiting on its
  // socket, yet nothing comes out.
  EXPECT_TRUE(slow.take_commands().empty());
}

TEST(PresentServerTest, HintShowsTheAddressPortAndToken) {
  impl::PresentServer_2 remote(0, 0, loopback("abc"));
  EXPECT_EQ(remote.connect_hint(),
            "Connect on Local Network at http://127.0.0.1:" + std::to_string(remote.port()) + "/abc/ through Browser");
  EXPECT_EQ(remote.page_path(), "/abc/");
  // Each server makes its own token.
  impl::PresentServer_2 a(0, 0, loopback(""));
  impl::PresentServer_2 b(0, 0, loopback(""));
  EXPECT_EQ(a.token().size(), 32u);
  EXPECT_NE(a.token(), b.token());
}

TEST(LocalAddressTest, OnlyThisMachinesNamesAndPortAreItsHost) {
  // gethostname need not write a terminating zero when it cuts a long name short. The array starts
  // as all zeros and the call is told of one byte less, so the last byte stays zero and the
  // conversion to a string always ends.
  std::array<char, 256> name{};
  ASSERT_EQ(::gethostname(name.data(), name.size() - 1), 0);
  const std::string machine = name.data();
  const std::string p = ":8123";
  // Names match in any letter case, but the port has to be the exact text, so "08123" and "8123x"
  // fail. A suffix or prefix match would wrongly admit "localhost.rebind.example". IPv6 needs its
  // brackets, since without them the port cannot be told from the address.
  const std::pair<std::string, bool> cases[] = {
      {"127.0.0.1" + p, true},
      {"127.0.1.1" + p, true},
      {"LocalHost" + p, true},
      {"[::1]" + p, true},
      {machine + p, true},
      {machine + ".local" + p, true},
      {"127.0.0.1", false},
      {"127.0.0.1:80", false},
      {"127.0.0.1:08123", false},
      {"127.0.0.1:8123x", false},
      {"rebind.example" + p, false},
      {"localhost.rebind.example" + p, false},
      {"203.0.113.7" + p, false},
      {"[::1", false},
      {"[::1]8123", false},
      {"::1" + p, false},
      {p, false},
      {"", false},
  };
  for (const auto& [host, own] : cases) {
    EXPECT_EQ(is_own_host(host, 8123), own) << host;
  }
  // Browsers leave out the port when it is the default for http, so a bare name is right on port
  // 80 and wrong on 8123.
  EXPECT_TRUE(is_own_host("localhost", 80));
  if (const auto address = local_ipv4_address(); !address.empty()) {
    EXPECT_TRUE(is_own_host(address + p, 8123)) << address;
  }
}

TEST(LocalAddressTest, PrefersAnAddressAPhoneCanReach) {
  using boost::asio::ip::make_address;
  struct Case {
    std::vector<std::string> candidates;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"127.0.1.1", "192.168.1.20"}, "192.168.1.20"},
      {{"::1", "127.0.0.1"}, "127.0.0.1"},
      {{"10.0.0.5", "192.168.1.2"}, "10.0.0.5"},
      {{"::1", "fe80::1"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::vector<boost::asio::ip::address> addresses;
    for (const auto& text : c.candidates) {
      addresses.push_back(make_address(text));
    }
    EXPECT_EQ(pick_ipv4_address(addresses), c.expected);
  }
  EXPECT_NO_THROW(local_ipv4_address());
}

TEST(RemoteCommandTest, DepthIsCountedWithoutParsing) {
  // Counts the deepest level of open brackets outside strings, and {"a":[1,{"b":[]}]} opens four
  // before closing any. A closing bracket with nothing open does not take the count below zero, so
  // "]]]]{" gives 1. Counting stops one past the limit, which is enough to refuse the text without
  // reading the rest.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"null", 0},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"({"a":"[[[[{{{{"})", 1},
      {R"({"a":"\"[[[[\\"})", 1},
      {R"(]]]]{)", 1},
      {std::string(100, '[') + std::string(100, ']'), json_depth_limit + 1},
  };
  for (const auto& [text, depth] : cases) {
    EXPECT_EQ(json_depth(text), depth) << text;
  }
  // A higher limit lets the count run on to the true depth. The brackets are never closed here, so
  // the depth does not depend on the text being valid JSON.
  EXPECT_EQ(json_depth(std::string(100, '['), 1000), 100u);
}

TEST(RemoteCommandTest, RelayAnswersAreBoundedBeforeTheyAreParsed) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string command = R"({"index":1,"command":"jump_A")";
  EXPECT_EQ(command_from_relay_answer(command + ",\"more\":" + nested(15) + "}"), (PresentCommand{1, "jump_A"}));
  EXPECT_EQ(command_from_relay_answer(command + "}" + std::string(relay_answer_limit - command.size() - 1, ' ')),
            (PresentCommand{1, "jump_A"}));
  // Seventeen open braces are not valid JSON, yet the message is about depth, which shows that the
  // bound is checked before parsing. The last answer is one byte over: the command, its brace and
  // limit - size spaces add up to 65537.
  const std::pair<std::string, std::string> refused[] = {
      {command + ",\"more\":" + nested(16) + "}", "relay answer nested deeper than 16"},
      {std::string(17, '{'), "relay answer nested deeper than 16"},
      {command + "}" + std::string(relay_answer_limit - command.size(), ' '),
       "relay answer of 65537 bytes is over the limit of 65536"},
  };
  for (const auto& [answer, message] : refused) {
    try {
      command_from_relay_answer(answer);
      // Reached only when the call returns normally. Without it an answer that was wrongly
      // accepted would pass unnoticed.
      ADD_FAILURE() << "taken: " << answer.substr(0, 80);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(RemoteCommandTest, ExcerptsEscapeAndBound) {
  EXPECT_EQ(escaped_excerpt("plain {\"a\":1}"), "plain {\"a\":1}");
  // Escaping works byte by byte, so the two bytes of a UTF-8 letter become two escapes. The
  // backslash is escaped as well; otherwise a body containing the text "\x0a" would look the same
  // as one containing a real line break.
  EXPECT_EQ(escaped_excerpt("a\nb\\c\x7f\xc3\xa9"), "a\\x0ab\\x5cc\\x7f\\xc3\\xa9");
  // The limit counts bytes of the input, and the number in brackets is the full size, not the size
  // shown.
  EXPECT_EQ(escaped_excerpt("abcdef", 3), "abc... (6 bytes)");
}

// Records the keys in the order they are pressed instead of sending them to a window, so the tests
// run without a desktop.
class FakeSlideTarget : public ISlideTarget {
public:
  std::vector<SlideKey> pressed;
  void press_and_release(SlideKey key) override { pressed.push_back(key); }
};

TEST(SlideTargetTest, OnlySlideStepsPressKeysOnTheTarget) {
  FakeSlideTarget target;
  // Only the complete names "slow_Next" and "slow_Prev" press a key. The near misses cover another
  // prefix, a name cut short and a prefix with nothing after it; they are skipped without an error
  // and left out of the returned count.
  const std::deque<PresentCommand> commands = {{0, "slow_Next"}, {1, "jump_Next"}, {0, "slow_Prev"},
                                               {0, "slow_Nex"},  {0, "move_Next"}, {0, "slow_"}};
  EXPECT_EQ(press_slide_keys(commands, target), 2);
  EXPECT_EQ(target.pressed, (std::vector<SlideKey>{SlideKey::right, SlideKey::left}));

  // From the page's request to the key on the target.
  impl::PresentServer_2 remote(0, 0, loopback());
  std::deque<PresentCommand> taken;
  over_socket(remote,
              post("/tok/kelvo/add_current_control", R"({"index":0,"command":"slow_Next"})",
                   "Content-Type: application/json\r\n"),
              taken);
  FakeSlideTarget stage;
  press_slide_keys(taken, stage);
  EXPECT_EQ(stage.pressed, std::vector<SlideKey>{SlideKey::right});
}

} // namespace
