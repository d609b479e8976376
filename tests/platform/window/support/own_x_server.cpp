/*
 * Starts Xvfb as a child process, learns its display number through a pipe and points $DISPLAY at
 * it until destruction.
 */
#include "own_x_server.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace window_test {

OwnXServer::OwnXServer(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) {
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its write end, or the read below would never see end of file when the
  // server fails to start.
  close(fds[1]);
  // The server writes its display number once it accepts connections.
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') {
    number_ += c;
  }
  close(fds[0]);
  if (number_.empty()) {
    return;
  }
  if (const char* was = std::getenv("DISPLAY")) {
    previous_ = was;
  }
  setenv("DISPLAY", name().c_str(), 1);
}

OwnXServer::~OwnXServer() {
  end();
  if (previous_) {
    setenv("DISPLAY", previous_->c_str(), 1);
  }
}

void OwnXServer::end() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    // Makes a second end(), such as the destructor's, do nothing.
    pid_ = 0;
  }
}

} // namespace window_test
