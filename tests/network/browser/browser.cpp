/*
 * Drives a headless Chromium for tests over its DevTools protocol. The constructor starts the
 * process on its own profile folder, learns the debugging port from a file there, asks over HTTP
 * for a page and opens a WebSocket to it. Every later request goes through call, which sends one
 * numbered message and reads until the answer with that number comes; events that arrive meanwhile
 * are kept in Impl. The io_context runs only inside call, so nothing is received between calls,
 * and no lock guards the shared state.
 */
#include "browser.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <openssl/evp.h>

#include "network/http_client.h"
#include "network/network_context.h"

extern char** environ;

namespace test_browser {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;

// A non-empty KELVO_CHROMIUM wins and is returned unchecked, so a wrong value shows up only when
// the browser is started. Otherwise the first PATH folder holding either name wins, and an unset
// PATH gives nullopt.
std::optional<std::filesystem::path> find_chromium() {
  if (const char* set = std::getenv("KELVO_CHROMIUM"); set && *set) {
    return std::filesystem::path(set);
  }
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const auto candidate = std::filesystem::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
  }
  return std::nullopt;
}

struct Browser::Impl {
  pid_t pid = -1;
  std::filesystem::path profile;
  asio::io_context io;
  std::unique_ptr<websocket::stream<beast::tcp_stream>> ws;
  // Starts at 1 because call reads a message without an id as id 0, which must match no request.
  int next_id = 1;
  std::vector<nlohmann::json> events;

  // Runs the loop until `done` or the deadline; false on the deadline.
  template <typename Done> bool run_until(Done done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      // An io_context that ran out of work stays stopped, and run_one_until would then return 0 at
      // once without running the next handler.
      io.restart();
      if (io.run_one_until(deadline) == 0 && std::chrono::steady_clock::now() >= deadline) {
        return done();
      }
    }
    return true;
  }
};

Browser::Browser(const std::filesystem::path& executable, const std::vector<std::string>& extra_args)
    : impl_(std::make_unique<Impl>()) {
  impl_->profile = std::filesystem::temp_directory_path() /
                   ("kelvo_browser_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand()));
  std::filesystem::create_directories(impl_->profile);
  // Port 0 lets the browser pick a free port, so browsers running side by side do not collide.
  std::vector<std::string> args = {
      executable.string(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--user-data-dir=" + impl_->profile.string(), "--remote-debugging-port=0",
      // Outside hosts (the web font, the icon font) fail at once: the page must work
      // without them.
      "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "--window-size=700,900", "about:blank"};
  // Inserted before the last element, so about:blank stays the final argument.
  args.insert(args.end() - 1, extra_args.begin(), extra_args.end());
  if (::geteuid() == 0) {
    args.insert(args.begin() + 1, "--no-sandbox"); // the browser refuses to start as root otherwise
  }
  // The pointers lead into the strings of args, so args must not change from here until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const auto log = (impl_->profile / "browser.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open above: stderr becomes a copy of stdout, which by then is the log file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (posix_spawn(&impl_->pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    throw std::runtime_error("cannot start " + executable.string());
  }
  posix_spawn_file_actions_destroy(&actions);

  // The browser writes its debugging port into the profile once it listens.
  std::string port;
  // Up to 600 tries 50 ms apart, about 30 s. The first line of the file is the port; a file that
  // is not there yet leaves the string empty.
  for (int i = 0; i < 600 && port.empty(); ++i) {
    std::ifstream active(impl_->profile / "DevToolsActivePort");
    std::getline(active, port);
    if (port.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (port.empty()) {
    throw std::runtime_error("browser did not open its debugging port; see " + log);
  }
  ostrel::network::client::NetworkContext context;
  auto http = context.create_client("127.0.0.1", port, false, 11);
  if (!http) {
    throw std::runtime_error("cannot reach the browser's debugging port");
  }
  std::string page_url;
  for (int i = 0; i < 100 && page_url.empty(); ++i) {
    for (const auto& target : nlohmann::json::parse(http->get("/json/list"))) {
      if (target.value("type", "") == "page") {
        page_url = target.value("webSocketDebuggerUrl", "");
        break;
      }
    }
    if (page_url.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (page_url.empty()) {
    throw std::runtime_error("browser has no page");
  }
  const auto path = page_url.substr(page_url.find('/', std::string("ws://").size()));
  tcp::resolver resolver(impl_->io);
  impl_->ws = std::make_unique<websocket::stream<beast::tcp_stream>>(impl_->io);
  beast::get_lowest_layer(*impl_->ws).connect(resolver.resolve("127.0.0.1", port));
  // Raises the limit to 64 MiB, as a screenshot comes as base64 within a single message.
  impl_->ws->read_message_max(64u << 20);
  impl_->ws->handshake("127.0.0.1:" + port, path);
}

Browser::~Browser() {
  if (impl_->ws) {
    beast::error_code ec;
    beast::get_lowest_layer(*impl_->ws).socket().close(ec);
  }
  if (impl_->pid > 0) {
    ::kill(impl_->pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(impl_->pid, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // If the loop above already reaped the process, waitpid returns -1 here, not 0, so SIGKILL
    // cannot hit a process that has since been given the same pid.
    if (::waitpid(impl_->pid, &status, WNOHANG) == 0) {
      ::kill(impl_->pid, SIGKILL);
      ::waitpid(impl_->pid, &status, 0);
    }
  }
  // Removed only after the process has ended, since a running browser still writes to its profile.
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(impl_->profile, ec);
}

nlohmann::json Browser::call(const std::string& method, const nlohmann::json& params,
                             std::chrono::milliseconds timeout) {
  const int id = impl_->next_id++;
  // One deadline covers the send and all the reads, so a stream of events cannot prolong the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string message = nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump();
  bool written = false;
  beast::error_code failure;
  impl_->ws->async_write(asio::buffer(message), [&](beast::error_code ec, std::size_t) {
    failure = ec;
    written = true;
  });
  if (!impl_->run_until([&] { return written; }, deadline) || failure) {
    throw std::runtime_error(method + ": cannot send");
  }
  for (;;) {
    beast::flat_buffer buffer;
    bool read = false;
    impl_->ws->async_read(buffer, [&](beast::error_code ec, std::size_t) {
      failure = ec;
      read = true;
    });
    if (!impl_->run_until([&] { return read; }, deadline)) {
      // The pending read refers to buffer, read and failure on this stack frame, so it is
      // cancelled and its handler given time to run before the throw ends their lifetime.
      beast::get_lowest_layer(*impl_->ws).cancel();
      impl_->run_until([&] { return read; }, std::chrono::steady_clock::now() + std::chrono::seconds(5));
      throw std::runtime_error(method + ": no answer in time");
    }
    if (failure) {
      throw std::runtime_error(method + ": " + failure.message());
    }
    auto answer = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
    // Events carry a method and no id and are kept; an answer to another request, such as one that
    // timed out, is dropped.
    if (answer.value("id", 0) != id) {
      if (answer.contains("method")) {
        impl_->events.push_back(std::move(answer));
      }
      continue;
    }
    if (answer.contains("error")) {
      throw std::runtime_error(method + ": " + answer["error"].dump());
    }
    return answer["result"];
  }
}

nlohmann::json Browser::eval(const std::string& expression) {
  auto result = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (result.contains("exceptionDetails")) {
    throw std::runtime_error("script failed: " + result["exceptionDetails"].dump());
  }
  // A result without a value, such as undefined, comes back as a null json.
  return result["result"].value("value", nlohmann::json());
}

bool Browser::wait_for(const std::string& expression, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Boolean() turns any truthy result into true. An expression that throws ends the wait with
    // eval's exception rather than another try.
    if (eval("Boolean(" + expression + ")") == true) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void Browser::navigate(const std::string& url) {
  call("Page.navigate", {{"url", url}});
  wait_for("document.readyState === 'complete' && document.URL === " + nlohmann::json(url).dump());
}

std::string Browser::screenshot_png() {
  const auto data = call("Page.captureScreenshot", {{"format", "png"}})["data"].get<std::string>();
  std::string png(data.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  if (n < 0) {
    throw std::runtime_error("screenshot is not base64");
  }
  // Decoding pads to whole groups; drop the bytes that stood for '=' padding.
  const auto padding =
      static_cast<std::size_t>(std::count(data.end() - std::min<std::size_t>(2, data.size()), data.end(), '='));
  // EVP_DecodeBlock counts 3 bytes for every 4 characters, padding included: QUI= gives 3, less
  // one '=', so the 2 bytes of AB remain.
  png.resize(static_cast<std::size_t>(n) - padding);
  return png;
}

// Gives matching events in order of arrival, without removing them. Only call collects them, so
// waiting for an event means making further calls.
std::vector<nlohmann::json> Browser::events(const std::string& method) const {
  std::vector<nlohmann::json> out;
  for (const auto& event : impl_->events) {
    if (event.value("method", "") == method) {
      out.push_back(event);
    }
  }
  return out;
}

} // namespace test_browser
