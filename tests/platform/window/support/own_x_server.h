#pragma once
// An X server of the test's own (Xvfb on a free display number), made this
// process's display ($DISPLAY) while it lives: a desktop the test may change
// or end without touching anyone else's.

#include <sys/types.h>

#include <optional>
#include <string>

namespace window_test {

class OwnXServer {
public:
  // `screen` as Xvfb takes it ("1920x1080x24").
  explicit OwnXServer(const std::string& screen);
  // Ends the server when end() has not, and puts the former $DISPLAY back.
  ~OwnXServer();
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  // False when the server did not start.
  bool ready() const { return !number_.empty(); }
  // ":N".
  std::string name() const { return ":" + number_; }
  // Ends the server as a logout does (SIGTERM) and waits for it; its clients' connections break.
  void end();

private:
  pid_t pid_ = 0;
  std::string number_;
  std::optional<std::string> previous_;
};

} // namespace window_test
