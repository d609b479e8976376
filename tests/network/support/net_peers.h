#pragma once
// Plain loopback peers: a raw client for exact request bytes, and a scripted server that records what a
// client sends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/http_server.h"

namespace test_net {

// A blocking client socket connected to 127.0.0.1:port, from the loopback address `source`.
class RawClient {
public:
  explicit RawClient(std::uint16_t port, const char* source = "127.0.0.1");
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(const std::string& bytes);
  // Reads what has arrived, serving `server` in 10 ms slices meanwhile, until the peer closes or `slices` ran
  // out. `closed` tells whether the peer closed (EOF or reset).
  std::string read_all(ostrel::network::HttpServer& server, int slices = 300);
  // The same with any pump (a remote's take_commands), called between reads.
  std::string read_all(const std::function<void()>& pump, int slices = 300);
  bool closed() const { return closed_; }
  void close();

private:
  int fd_ = -1;
  bool closed_ = false;
};

// One raw round trip: connect, send, serve and read until closed.
std::string round_trip(ostrel::network::HttpServer& server, const std::string& request);

// Serves `server` until `done` holds or `slices` 10 ms slices ran.
bool serve_until(ostrel::network::HttpServer& server, const std::function<bool()>& done, int slices = 300);

// A plain TCP server on 127.0.0.1 answering each connection with the next scripted reply (raw bytes; an empty
// reply closes without answering) and recording each request's raw bytes.
class ScriptedServer {
public:
  explicit ScriptedServer(std::vector<std::string> replies);
  ~ScriptedServer();
  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const;

private:
  void run();
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::string> replies_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A slowloris peer: `count` connections from the loopback address `source` to 127.0.0.1:port, each sending a
// request header a byte every `byte_every` and never ending it; one the server closes is opened again at once.
// Runs on a thread of its own until destroyed.
class TrickleFlood {
public:
  TrickleFlood(std::uint16_t port, const char* source, int count,
               std::chrono::milliseconds byte_every = std::chrono::milliseconds(100));
  ~TrickleFlood();
  TrickleFlood(const TrickleFlood&) = delete;
  TrickleFlood& operator=(const TrickleFlood&) = delete;

  // Connections opened so far, the reopened ones included.
  std::uint64_t opened() const { return opened_; }

private:
  void run();
  int open_one();

  std::uint16_t port_;
  std::string source_;
  std::chrono::milliseconds byte_every_;
  std::vector<int> fds_;
  std::atomic<std::uint64_t> opened_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A peer that connects from the loopback address `source` to 127.0.0.1:port and closes at once, sending
// nothing, as fast as it can; on a thread of its own until destroyed.
class ConnectFlood {
public:
  ConnectFlood(std::uint16_t port, const char* source);
  ~ConnectFlood();
  ConnectFlood(const ConnectFlood&) = delete;
  ConnectFlood& operator=(const ConnectFlood&) = delete;

  // Connections made (and closed) so far.
  std::uint64_t connected() const { return connected_; }

private:
  std::atomic<std::uint64_t> connected_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Raises the soft limit of open files to `wanted` when it is lower (within the hard limit); whether it is now at
// least `wanted`.
bool raise_open_file_limit(std::size_t wanted);

// A listening socket that never accepts: connects succeed through the backlog, nothing is ever answered.
class SilentListener {
public:
  SilentListener();
  ~SilentListener();
  std::uint16_t port() const { return port_; }

private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Reads one HTTP request (header and Content-Length body) from a blocking socket; empty on EOF first.
std::string read_http_request(int fd);

} // namespace test_net
