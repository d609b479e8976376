#pragma once
// What the tests of the real program share: its windows found by title, their pictures, pixel counts over
// them, and the program started as a child with a fresh profile (its own HOME and XDG folders).
// Thread rules: one test thread.

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/image.h"
#include "support/x11_user.h"

extern char** environ;

namespace program_test {

namespace img = ostrel::utils;

// Where the screenshots go: $KELVO_TEST_SHOTS when set, else beside the test program.
inline std::filesystem::path shot_path(const std::string& name) {
  const char* dir = std::getenv("KELVO_TEST_SHOTS");
  return std::filesystem::path(dir ? dir : ".") / name;
}

inline std::string title_of(Display* display, ::Window w) {
  char* name = nullptr;
  XFetchName(display, w, &name);
  std::string title = name ? name : "";
  if (name) {
    XFree(name);
  }
  return title;
}

// The top-level windows titled `title`; with `owner`, only that process's (other tests run side by side and
// open windows of the same title).
inline std::vector<::Window> windows_titled(window_test::User& user, const std::string& title,
                                            std::optional<pid_t> owner = {}) {
  Display* display = user.display();
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  std::vector<::Window> found;
  for (unsigned i = 0; i < count; ++i) {
    if (title_of(display, children[i]) == title &&
        (!owner || user.property(children[i], "_NET_WM_PID") == std::vector<long>{*owner})) {
      found.push_back(children[i]);
    }
  }
  if (children) {
    XFree(children);
  }
  return found;
}

inline bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The window's picture as RGBA; empty when the window is gone or not shown.
inline img::Image screenshot(Display* display, ::Window w) {
  XWindowAttributes attributes{};
  // The picture of a window not on screen is a protocol error, which ends the process.
  if (XGetWindowAttributes(display, w, &attributes) == 0 || attributes.map_state != IsViewable) {
    return {};
  }
  XImage* shot = XGetImage(display, w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  img::Image image({static_cast<std::uint64_t>(attributes.width), static_cast<std::uint64_t>(attributes.height)},
                   img::pixel::rgba8);
  for (int y = 0; shot && y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      unsigned char* p = image.data.data() + (static_cast<std::size_t>(y) * attributes.width + x) * 4;
      p[0] = (pixel >> 16) & 0xFF;
      p[1] = (pixel >> 8) & 0xFF;
      p[2] = pixel & 0xFF;
      p[3] = 255;
    }
  }
  if (shot) {
    XDestroyImage(shot);
  }
  return image;
}

using PixelTest = std::function<bool(int r, int g, int b)>;

// Pixels of `shot` inside `box` (x0, y0, x1, y1) for which `test` holds.
inline int count_pixels(const img::Image& shot, std::array<int, 4> box, const PixelTest& test) {
  int n = 0;
  for (int y = std::max(box[1], 0); y < std::min<int>(box[3], static_cast<int>(shot.meta.size.height)); ++y) {
    for (int x = std::max(box[0], 0); x < std::min<int>(box[2], static_cast<int>(shot.meta.size.width)); ++x) {
      const unsigned char* p = shot.data.data() + y * shot.meta.step + x * 4;
      n += test(p[0], p[1], p[2]) ? 1 : 0;
    }
  }
  return n;
}

// The centre of the pixels inside `box` for which `test` holds; none when there are none.
inline std::optional<std::pair<int, int>> centre_of(const img::Image& shot, std::array<int, 4> box,
                                                    const PixelTest& test) {
  long sx = 0, sy = 0, n = 0;
  for (int y = std::max(box[1], 0); y < std::min<int>(box[3], static_cast<int>(shot.meta.size.height)); ++y) {
    for (int x = std::max(box[0], 0); x < std::min<int>(box[2], static_cast<int>(shot.meta.size.width)); ++x) {
      const unsigned char* p = shot.data.data() + y * shot.meta.step + x * 4;
      if (test(p[0], p[1], p[2])) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  }
  if (n == 0) {
    return std::nullopt;
  }
  return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

// The user-interface theme's button face.
inline bool is_button(int r, int g, int b) {
  return std::abs(r - 36) < 12 && std::abs(g - 43) < 12 && std::abs(b - 97) < 14;
}

// A started program, killed if the test ends before it does.
struct Child {
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0 && status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  bool wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    return wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  }
  bool running() { return status == -1 && waitpid(pid, &status, WNOHANG) == 0; }
  pid_t pid = 0;
  int status = -1;
};

// A fresh, empty folder under the system's temporary folder; `prefix` names it.
inline std::filesystem::path fresh_folder(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  return mkdtemp(tmpl.data());
}

// The profile under `home` keeps an editor window of `width` x `height` and no layout (the editor keeps both
// between runs): the pictures these tests read are placed for the standard layout at 800 x 600, at every start.
inline void keep_window_size(const std::filesystem::path& home, int width = 800, int height = 600) {
  const std::filesystem::path folder = home / "config" / ".kelvoeditor";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / ".config.json") << "{\"ui\": {\"width\": " << width << ", \"height\": " << height << "}}\n";
}

// This process's environment for a program with its profile under `home`: HOME and the XDG folders point
// there (no other XDG setting, no session bus, so the desktop's own services stay out), sound goes nowhere
// and `path_first`, when given, is searched before PATH.
inline std::vector<std::string> fresh_profile_env(const std::filesystem::path& home,
                                                  const std::optional<std::filesystem::path>& path_first = {}) {
  std::vector<std::string> env{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                               "XDG_DESKTOP_DIR=" + (home / "Desktop").string(), "SDL_AUDIODRIVER=dummy"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto starts = [&](const char* prefix) { return entry.rfind(prefix, 0) == 0; };
    if (starts("HOME=") || starts("XDG_") || starts("LSAN_OPTIONS=") || starts("SDL_AUDIODRIVER=") ||
        starts("DBUS_SESSION_BUS_ADDRESS=")) {
      continue;
    }
    if (path_first && starts("PATH=")) {
      env.push_back("PATH=" + path_first->string() + ":" + entry.substr(5));
      continue;
    }
    env.push_back(entry);
  }
  // In sanitizer builds the Vulkan driver leaves allocations behind when it is unloaded at exit,
  // with frames no suppression can name; the same bring-up and teardown is leak-checked in-process
  // by the main-window tests, which keep the driver loaded.
  env.push_back("LSAN_OPTIONS=detect_leaks=0");
  return env;
}

// Starts `program` with `args` in `env` as `child`, its error output into `errors` when given; false when it could
// not be started.
inline bool spawn(Child& child, const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
                  const std::optional<std::filesystem::path>& errors = {}) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  // The child goes with the test: a test that ends early never leaves a program holding the
  // desktop (and the test runner's output pipe) behind it.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
      _exit(127);
    }
    if (errors) {
      const int fd = open(errors->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) {
        _exit(127);
      }
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  child.pid = pid;
  return pid > 0;
}

// Every file under `folder` with its last write time.
inline std::map<std::filesystem::path, std::filesystem::file_time_type>
files_under(const std::filesystem::path& folder) {
  std::map<std::filesystem::path, std::filesystem::file_time_type> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error)) {
      files[it->path()] = it->last_write_time(error);
    }
  }
  return files;
}

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program's log in the profile under `home`.
inline std::filesystem::path log_file(const std::filesystem::path& home) {
  return home / "config" / ".kelvoeditor" / ".kelvoeditorlog" / ".kelvoeditor.log";
}

} // namespace program_test
