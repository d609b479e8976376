/*
 * Supplies the surroundings the dialog tests need: temporary folders, a private dbus-daemon, a
 * fake desktop portal and a fake chooser script. FakePortal owns the portal's bus name and serves
 * calls on its own thread; tests push answers and read the recorded calls, with mutex_ guarding
 * the shared lists and changed_ waking the waiters. An answer may be pushed before or after its
 * call, and is matched to calls in order of arrival. The chooser script talks to the test through
 * files beside it, so its answer can change between runs.
 */
#include "dialog_fixtures.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dialog_test {
namespace {

// Upper bound for the waits below: a call that does not come makes them return false instead of
// hanging the test.
constexpr auto wait_limit = std::chrono::seconds(30);

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

// A file that does not exist reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Anything but a string, the end of the arguments included, gives an empty string. The text is
// copied because the pointer belongs to the message.
std::string read_string(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRING)
    return {};
  const char* s = nullptr;
  dbus_message_iter_get_basic(it, &s);
  return s;
}

// Reads one filter of the form (sa(us)): a label, then pairs of a kind number and a pattern. The
// kind is skipped and the pattern kept.
std::pair<std::string, std::vector<std::string>> read_filter(DBusMessageIter* it) {
  std::pair<std::string, std::vector<std::string>> out;
  DBusMessageIter s, list;
  dbus_message_iter_recurse(it, &s);
  out.first = read_string(&s);
  dbus_message_iter_next(&s);
  dbus_message_iter_recurse(&s, &list);
  // At the end of the array the type becomes DBUS_TYPE_INVALID, which ends the loop.
  for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&list)) {
    DBusMessageIter one;
    dbus_message_iter_recurse(&list, &one);
    dbus_message_iter_next(&one);
    out.second.push_back(read_string(&one));
  }
  return out;
}

// Expects the portal's argument order: parent window, title, then an a{sv} of options. Options
// that are not sent keep the defaults of PortalCall, which is how tests tell that a key was
// absent.
PortalCall read_call(DBusMessage* m) {
  PortalCall call;
  call.method = dbus_message_get_member(m);
  DBusMessageIter it, dict;
  dbus_message_iter_init(m, &it);
  dbus_message_iter_next(&it); // parent window
  call.title = read_string(&it);
  dbus_message_iter_next(&it);
  dbus_message_iter_recurse(&it, &dict);
  std::string token;
  for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
    DBusMessageIter entry, value;
    dbus_message_iter_recurse(&dict, &entry);
    const std::string key = read_string(&entry);
    dbus_message_iter_next(&entry);
    // Option values are wrapped in a variant, so one more level is opened before the value can be
    // read.
    dbus_message_iter_recurse(&entry, &value);
    if (key == "handle_token") {
      token = read_string(&value);
    } else if (key == "modal" || key == "directory") {
      dbus_bool_t b = FALSE;
      dbus_message_iter_get_basic(&value, &b);
      (key == "modal" ? call.modal : call.directory) = b;
    } else if (key == "filters") {
      DBusMessageIter list;
      dbus_message_iter_recurse(&value, &list);
      for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&list))
        call.filters.push_back(read_filter(&list));
    } else if (key == "current_filter") {
      // Only the label is kept, as it is enough to tell which filter was preselected.
      call.current_filter = read_filter(&value).first;
    } else if (key == "current_folder") {
      DBusMessageIter bytes;
      dbus_message_iter_recurse(&value, &bytes);
      const char* p = nullptr;
      int n = 0;
      // The folder travels as a byte array, since a path need not be UTF-8. p points into the
      // message, hence the copy below, and one closing NUL is dropped from it.
      dbus_message_iter_get_fixed_array(&bytes, &p, &n);
      std::string folder(p, static_cast<std::size_t>(n));
      if (!folder.empty() && folder.back() == '\0')
        folder.pop_back();
      call.current_folder = folder;
    }
  }
  // The request path is made from the caller's bus name and its token, so the caller can work it
  // out before the reply. With sender ":1.42" and token "t1" it ends in "/request/1_42/t1".
  std::string sender = dbus_message_get_sender(m);
  sender.erase(0, 1);
  for (auto& c : sender)
    if (c == '.')
      c = '_';
  call.handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  return call;
}

// Sends the Response signal from the request's path to the one caller. Its arguments are the code
// and an a{sv}, which stays empty when the answer has no URIs. Containers must be closed in the
// reverse order of opening.
void send_response(DBusConnection* c, const std::string& handle, const std::string& destination,
                   const PortalAnswer& answer) {
  DBusMessage* m = dbus_message_new_signal(handle.c_str(), "org.freedesktop.portal.Request", "Response");
  dbus_message_set_destination(m, destination.c_str());
  DBusMessageIter args, dict, entry, variant, list;
  dbus_message_iter_init_append(m, &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &answer.code);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  if (!answer.uris.empty()) {
    const char* key = "uris";
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    // libdbus takes the address of the value, so for a string it needs a pointer variable to point
    // at.
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
    for (const auto& uri : answer.uris) {
      const char* u = uri.c_str();
      dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &u);
    }
    dbus_message_iter_close_container(&variant, &list);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
  }
  dbus_message_iter_close_container(&args, &dict);
  dbus_connection_send(c, m, nullptr);
  // push() may call this from the test's thread while serve() sleeps in poll(), so the signal is
  // written out here instead of being left in the queue.
  dbus_connection_flush(c);
  dbus_message_unref(m);
}

} // namespace

TempDir::TempDir() {
  std::random_device rd;
  // The process id and a random number keep test programs that run side by side apart.
  path_ = std::filesystem::temp_directory_path() /
          ("kelvo-dialogs-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, which would end the process from a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

// Writes a configuration, starts dbus-daemon with its standard output on a pipe and reads the
// address from it. When the constructor returns, the bus accepts connections.
SessionBus::SessionBus() {
  const auto socket = dir_.path() / "bus";
  const auto config = dir_.path() / "session.conf";
  // The socket lies in this object's own folder, and the policy lets any client own any name,
  // which the fake portal needs.
  write_file(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=" +
                         socket.string() +
                         "</listen><auth>EXTERNAL</auth>"
                         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  std::array<int, 2> fds{};
  // Close-on-exec keeps the pipe's own descriptors out of the daemon; the copy that dup2 makes as
  // descriptor 1 stays open there.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  std::string config_arg = "--config-file=" + config.string();
  std::vector<std::string> args{"dbus-daemon", config_arg, "--nofork", "--print-address"};
  // The pointers refer to the strings in args, so args must not change until the spawn is done.
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Failure is the returned error number, not errno, and pid is valid only when it is 0.
  const int rc = ::posix_spawnp(&pid, "dbus-daemon", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start dbus-daemon");
  }
  pid_ = pid;
  // The daemon prints its address once it listens.
  char c = 0;
  // This process has closed its write end, so a daemon that exits early gives end of file here and
  // leaves the address empty.
  while (::read(fds[0], &c, 1) == 1 && c != '\n')
    address_ += c;
  ::close(fds[0]);
  if (address_.empty())
    throw std::runtime_error("dbus-daemon printed no address");
}

SessionBus::~SessionBus() {
  // The daemon is ended and reaped before the members go, so its folder is removed only after it
  // has stopped.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

FakePortal::FakePortal(const std::string& bus_address, std::uint32_t version) : version_(version) {
  // The connection is used by serve() and by push() from the test's thread, so libdbus needs its
  // locks set up before it is opened.
  dbus_threads_init_default();
  DBusError err;
  dbus_error_init(&err);
  // A private connection is not shared with a chooser in the same process, and only a private one
  // may be closed by its user.
  auto* c = dbus_connection_open_private(bus_address.c_str(), &err);
  if (!c || !dbus_bus_register(c, &err))
    throw std::runtime_error("fake portal: no bus");
  // Without queueing, a second portal on the same bus fails at once instead of waiting behind the
  // first.
  if (dbus_bus_request_name(c, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
    throw std::runtime_error("fake portal: name taken");
  connection_ = c;
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // The thread starts last because serve() uses the connection and stop_fd_ straight away.
  thread_ = std::thread([this] { serve(); });
}

FakePortal::~FakePortal() {
  // Writing to the eventfd wakes serve() from poll(). The connection is closed only after the
  // join, since the thread uses it until then; closing it also gives up the bus name.
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
  thread_.join();
  auto* c = static_cast<DBusConnection*>(connection_);
  dbus_connection_close(c);
  dbus_connection_unref(c);
  ::close(stop_fd_);
}

// Answers the oldest open request if one is waiting, otherwise keeps the answer for the next call.
void FakePortal::push(PortalAnswer answer) {
  std::lock_guard lock(mutex_);
  if (!waiting_.empty()) {
    const auto handle = waiting_.front();
    waiting_.erase(waiting_.begin());
    // The caller's name is rebuilt from the handle: 9 is the length of "/request/", so
    // "/request/1_42/t1" gives "1_42" and then ":1.42". This reverses the change made in
    // read_call().
    const auto at = handle.find("/request/") + 9;
    std::string dest = ":" + handle.substr(at, handle.rfind('/') - at);
    for (auto& ch : dest)
      if (ch == '_')
        ch = '.';
    send_response(static_cast<DBusConnection*>(connection_), handle, dest, answer);
  } else {
    answers_.push_back(std::move(answer));
  }
  changed_.notify_all();
}

std::vector<PortalCall> FakePortal::calls() const {
  // The list is copied under the lock, as serve() may be adding to it.
  std::lock_guard lock(mutex_);
  return calls_;
}

int FakePortal::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}

bool FakePortal::wait_for_calls(std::size_t n) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait_limit, [&] { return calls_.size() >= n; });
}

bool FakePortal::wait_for_closes(int n) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait_limit, [&] { return closes_ >= n; });
}

void FakePortal::serve() {
  auto* c = static_cast<DBusConnection*>(connection_);
  int fd = -1;
  dbus_connection_get_unix_fd(c, &fd);
  while (true) {
    // Messages that libdbus has already read no longer show on the descriptor, so the queue is
    // emptied before poll() sleeps.
    while (DBusMessage* m = dbus_connection_pop_message(c)) {
      DBusMessage* reply = nullptr;
      // Any property that is asked for is answered with the version number.
      if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
        reply = dbus_message_new_method_return(m);
        DBusMessageIter it, v;
        dbus_message_iter_init_append(reply, &it);
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "u", &v);
        dbus_message_iter_append_basic(&v, DBUS_TYPE_UINT32, &version_);
        dbus_message_iter_close_container(&it, &v);
      } else if (dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile") ||
                 dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "SaveFile")) {
        auto call = read_call(m);
        reply = dbus_message_new_method_return(m);
        const char* handle = call.handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
        // The method reply goes out before the Response, so the caller has the handle when the
        // answer arrives.
        dbus_connection_send(c, reply, nullptr);
        dbus_connection_flush(c);
        dbus_message_unref(reply);
        // Already sent and released, so the common reply code below must skip it.
        reply = nullptr;
        // Held from recording the call to answering or queueing it, so a push() at the same moment
        // either leaves its answer here or finds the handle waiting.
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        if (!answers_.empty()) {
          send_response(c, call.handle, dbus_message_get_sender(m), answers_.front());
          answers_.pop_front();
        } else {
          waiting_.push_back(call.handle);
        }
        changed_.notify_all();
      } else if (dbus_message_is_method_call(m, "org.freedesktop.portal.Request", "Close")) {
        std::lock_guard lock(mutex_);
        ++closes_;
        // A closed request must not use up the next pushed answer.
        std::erase(waiting_, std::string(dbus_message_get_path(m)));
        changed_.notify_all();
      } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        // An error answers any other call at once, so its caller does not have to wait for a
        // timeout. Signals and replies are dropped.
        reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "not here");
      }
      if (reply) {
        dbus_connection_send(c, reply, nullptr);
        dbus_connection_flush(c);
        dbus_message_unref(reply);
      }
      dbus_message_unref(m);
    }
    std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{stop_fd_, POLLIN, 0}};
    ::poll(fds.data(), fds.size(), -1);
    if (fds[1].revents & POLLIN)
      return;
    // A timeout of 0 only moves the data that is ready; false means the connection is gone, which
    // ends the thread.
    if (!dbus_connection_read_write(c, 0))
      return;
  }
}

// The script finds its folder through $0, stores each argument with a closing NUL, then prints the
// answer and exits with the code. In hold mode exec replaces the shell with sleep, so ending the
// started process leaves no child behind.
FakeChooserProgram::FakeChooserProgram(const std::string& name) {
  const auto script = dir_.path() / name;
  write_file(script, "#!/bin/sh\n"
                     "d=$(dirname \"$0\")\n"
                     ": > \"$d/args\"\n"
                     "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$d/args\"; done\n"
                     "if [ -e \"$d/hold\" ]; then exec sleep 600; fi\n"
                     "cat \"$d/answer\"\n"
                     "exit $(cat \"$d/code\")\n");
  ::chmod(script.c_str(), 0755);
  // Until a test sets an answer, the script acts like a cancelled dialog.
  answer("", 1);
}

void FakeChooserProgram::answer(const std::string& text, int code) const {
  write_file(dir_.path() / "answer", text);
  write_file(dir_.path() / "code", std::to_string(code));
}

void FakeChooserProgram::hold() const { write_file(dir_.path() / "hold", ""); }

std::vector<std::string> FakeChooserProgram::arguments() const {
  // NUL separates the arguments because they may contain newlines, as the kdialog filter does. The
  // script empties the file at each start, so only the last run is seen.
  const auto text = read_file(dir_.path() / "args");
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == '\0') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return out;
}

// The script creates this file first, so it shows that a run has begun, not that the arguments are
// complete.
bool FakeChooserProgram::ran() const { return std::filesystem::exists(dir_.path() / "args"); }

std::string file_uri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // The unsigned type matters: a negative char would be invalid for isalnum() and a bad index into
  // hex. Byte 0xC3 gives digits 12 and 3, written as "%C3".
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

} // namespace dialog_test
