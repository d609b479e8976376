#pragma once
// Real parts for the dialog tests: a private session bus, a fake file
// chooser portal on it, and fake chooser programs on a search path.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dialog_test {

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// A dbus-daemon of its own, session configuration, on a socket in a
// temporary folder; stopped on destruction.
class SessionBus {
public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  const std::string& address() const { return address_; }

private:
  TempDir dir_;
  int pid_ = -1;
  std::string address_;
};

// What the portal was asked.
struct PortalCall {
  std::string method;
  std::string title;
  bool directory = false;
  bool modal = false;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  std::optional<std::string> current_filter;
  std::optional<std::string> current_folder; // bytes without the final NUL
  std::string handle;
};

struct PortalAnswer {
  std::uint32_t code = 0;
  std::vector<std::string> uris;
};

// The file chooser portal's part that the editor uses, on its own thread and
// connection: the "version" property, OpenFile and SaveFile answered with a
// Response signal from the queue (a call with nothing queued waits for a push
// or a Close), and Request.Close. Lock: `mutex_` over the queue and records.
class FakePortal {
public:
  explicit FakePortal(const std::string& bus_address, std::uint32_t version = 4);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  void push(PortalAnswer answer);
  std::vector<PortalCall> calls() const;
  int closes() const;
  bool wait_for_calls(std::size_t n) const;
  bool wait_for_closes(int n) const;

private:
  void serve();

  std::uint32_t version_;
  void* connection_ = nullptr;
  std::thread thread_;
  int stop_fd_ = -1;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<PortalAnswer> answers_;
  std::vector<PortalCall> calls_;
  std::vector<std::string> waiting_; // handles of calls without an answer yet
  int closes_ = 0;
};

// A stand-in for zenity or kdialog: a script in its own folder that records
// its arguments (NUL-separated) in "args", prints "answer" and exits with
// "code"; with a "hold" file it waits until killed.
class FakeChooserProgram {
public:
  explicit FakeChooserProgram(const std::string& name);
  const std::filesystem::path& folder() const { return dir_.path(); }
  void answer(const std::string& text, int code = 0) const;
  void hold() const;
  std::vector<std::string> arguments() const;
  bool ran() const;

private:
  TempDir dir_;
};

std::string file_uri(const std::string& path);

} // namespace dialog_test
