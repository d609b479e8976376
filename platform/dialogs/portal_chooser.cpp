/*
 * Asks for a file or folder over D-Bus, through the desktop portal. Each run opens its own bus
 * connection, asks the chooser's version, sends OpenFile and then waits for a separate Response
 * signal, since the reply to the call only names a request object. `BusLink` does the waiting: it
 * pops messages by hand and watches the cancel signal beside the socket. Failures up to the
 * accepted call are reported as unavailable, so that the next chooser is tried; later ones are
 * reported as failed. Small owning structs release the libdbus objects on each return path.
 */
#include "platform/dialogs/portal_chooser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>

#include <dbus/dbus.h>
#include <poll.h>
#include <unistd.h>

namespace ostrel::platform::dialogs {
namespace {

constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
constexpr const char* portal_object = "/org/freedesktop/portal/desktop";
constexpr const char* chooser_interface = "org.freedesktop.portal.FileChooser";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
// Choosing folders came with version 3, a start folder for OpenFile with 4.
constexpr std::uint32_t folders_since = 3;
constexpr std::uint32_t start_folder_since = 4;
// How long a call to the portal may take; bus activation of a portal is
// included. The user's own time in the chooser is not limited.
constexpr auto call_limit = std::chrono::seconds(25);

using Clock = std::chrono::steady_clock;

// Ties a DBusError to a scope, as libdbus wants it initialised before use and freed after. `text`
// joins name and message, and copes with a missing message.
struct Error {
  DBusError e;
  Error() { dbus_error_init(&e); }
  ~Error() { dbus_error_free(&e); }
  bool set() const { return dbus_error_is_set(&e); }
  std::string text() const { return set() ? std::string(e.name) + ": " + (e.message ? e.message : "") : "unknown"; }
};

// Owns one reference to a message. A move leaves the source null, so the reference is dropped
// once.
struct Message {
  DBusMessage* m = nullptr;
  explicit Message(DBusMessage* msg = nullptr) : m(msg) {}
  ~Message() {
    if (m)
      dbus_message_unref(m);
  }
  Message(Message&& other) noexcept : m(other.m) { other.m = nullptr; }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  // Swapping hands the old message to `other`, whose destructor drops it. The deque in BusLink
  // needs this assignment to close the gap when it erases an entry.
  Message& operator=(Message&& other) noexcept {
    std::swap(m, other.m);
    return *this;
  }
};

// A private connection has to be closed explicitly before its last reference is dropped; libdbus
// does not do it on unref.
struct Connection {
  DBusConnection* c = nullptr;
  ~Connection() {
    if (c) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
  }
};

std::optional<std::string> session_address() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a)
    return std::string(a);
  // With XDG_RUNTIME_DIR set to /run/user/1000 this gives "unix:path=/run/user/1000/bus", but only
  // if that socket exists.
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
    const std::string socket = std::string(dir) + "/bus";
    if (::access(socket.c_str(), F_OK) == 0)
      return "unix:path=" + socket;
  }
  return std::nullopt;
}

// libdbus ends the process on a string that is not UTF-8, so nothing of
// ours reaches it unchecked.
std::string bus_text(const std::string& text) {
  // The validation stops at the first NUL, so the rest of the string needs the separate search.
  if (dbus_validate_utf8(text.c_str(), nullptr) && text.find('\0') == std::string::npos)
    return text;
  std::string out;
  for (unsigned char ch : text)
    out += (ch < 0x80 && ch != 0) ? static_cast<char>(ch) : '?';
  return out;
}

void append_string(DBusMessageIter* it, const std::string& text) {
  // libdbus copies the string while appending, so `safe` need only live until the call returns.
  // The call takes the address of the char pointer, not the pointer itself.
  const auto safe = bus_text(text);
  const char* p = safe.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// Writes one "{sv}" entry of the options dictionary; `fill` appends the value.
template <typename Fill> void add_option(DBusMessageIter* dict, const char* key, const char* signature, Fill fill) {
  // `signature` must describe exactly what `fill` appends. Containers are closed in the reverse
  // order of opening, and the parent must not be appended to while a child is open.
  DBusMessageIter entry, variant;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  fill(&variant);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// Builds one "(sa(us))" value: the name, then a list of pairs whose number 0 marks a glob. A type
// "Web" with two patterns becomes ("Web", [(0, "*.htm"), (0, "*.html")]).
void append_filter(DBusMessageIter* it, const FileTypeSpec& type) {
  DBusMessageIter filter, patterns;
  dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &filter);
  append_string(&filter, type.name);
  dbus_message_iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns);
  for (const auto& pattern : type.patterns) {
    DBusMessageIter one;
    const dbus_uint32_t glob = 0;
    dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &one);
    dbus_message_iter_append_basic(&one, DBUS_TYPE_UINT32, &glob);
    append_string(&one, pattern);
    dbus_message_iter_close_container(&patterns, &one);
  }
  dbus_message_iter_close_container(&filter, &patterns);
  dbus_message_iter_close_container(it, &filter);
}

// `got` means only that a message came; it may still be an error reply, which callers check with
// `error_text`.
enum class Wait { got, cancelled, timed_out, broken };

// Messages are taken off the connection here, not dispatched: every wait
// watches the cancel signal, and a call's wait has a deadline, so a portal
// that never answers cannot hold a worker for good.
class BusLink {
public:
  // Borrows both the connection and the signal, so each must outlive the link.
  BusLink(DBusConnection* c, const CancelSignal& cancel) : c_(c), cancel_(cancel) {}

  // The next message `want` accepts. Others are dropped, except Response
  // signals, which may come before the reply of the call that asked for them.
  template <typename Want> Wait next(Want want, std::optional<Clock::time_point> deadline, Message& out) {
    // Kept signals are searched first: a Response put aside during an earlier call will not come
    // over the socket again.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (want(it->m)) {
        std::swap(out.m, it->m);
        kept_.erase(it);
        return Wait::got;
      }
    }
    while (true) {
      // The queue is emptied before polling. Messages libdbus has already read no longer make the
      // socket readable, so a poll with one still queued could sleep on it.
      while (DBusMessage* raw = dbus_connection_pop_message(c_)) {
        Message m(raw);
        if (want(m.m)) {
          std::swap(out.m, m.m);
          return Wait::got;
        }
        if (dbus_message_is_signal(m.m, request_interface, "Response")) {
          // The reference passes to the kept entry; without the null below, `m` would drop it a
          // second time.
          kept_.emplace_back(m.m);
          m.m = nullptr;
        }
      }
      // Checked after the queue is drained, so a message that arrived just before the connection
      // broke is still delivered.
      if (!dbus_connection_get_is_connected(c_))
        return Wait::broken;
      int fd = -1;
      if (!dbus_connection_get_unix_fd(c_, &fd))
        return Wait::broken;
      int timeout = -1;
      if (deadline) {
        // Worked out again on each round, so unrelated traffic cannot stretch the deadline. Less
        // than a whole millisecond left counts as timed out. The cap keeps the value within an
        // int, and without a deadline the timeout stays at -1, which is no limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (left <= 0)
          return Wait::timed_out;
        timeout = static_cast<int>(std::min<long long>(left, 60'000));
      }
      std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{cancel_.fd(), POLLIN, 0}};
      // An interrupted poll is no failure; the loop goes round and computes the remaining time
      // afresh.
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
        return Wait::broken;
      // Looked at before the socket is read, so a cancel wins over a message that becomes readable
      // at the same moment.
      if (fds[1].revents & POLLIN)
        return Wait::cancelled;
      // Timeout 0 moves what is there into the queue without blocking, where the next round pops
      // it. Any blocking belongs to the poll above, which also sees the cancel signal.
      dbus_connection_read_write(c_, 0);
    }
  }

  // Sends `call` and waits for its reply or error.
  Wait call(DBusMessage* call, Message& reply) {
    // The serial given to the sent message is what its reply or error carries back, which tells it
    // from other traffic.
    dbus_uint32_t serial = 0;
    if (!dbus_connection_send(c_, call, &serial))
      return Wait::broken;
    dbus_connection_flush(c_);
    return next(
        [serial](DBusMessage* m) {
          const int type = dbus_message_get_type(m);
          return (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
                 dbus_message_get_reply_serial(m) == serial;
        },
        Clock::now() + call_limit, reply);
  }

private:
  DBusConnection* c_;
  const CancelSignal& cancel_;
  std::deque<Message> kept_;
};

std::string wait_text(Wait w) {
  switch (w) {
  case Wait::got:
    return "answered";
  case Wait::cancelled:
    return "cancelled";
  case Wait::timed_out:
    return "no answer in time";
  case Wait::broken:
    break;
  }
  return "the session bus went away";
}

// The error text of a reply that is an error, empty for a method return.
std::string error_text(DBusMessage* reply) {
  if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_ERROR)
    return {};
  Error err;
  dbus_set_error_from_message(&err.e, reply);
  return err.text();
}

// The chooser's version; no value, with `detail`, when there is none to ask.
std::optional<std::uint32_t> chooser_version(BusLink& link, Wait& wait, std::string& detail) {
  // Besides fetching the number this is the probe for the portal: if it is absent, the run ends
  // here, before anything has been shown.
  Message call(dbus_message_new_method_call(portal_service, portal_object, "org.freedesktop.DBus.Properties", "Get"));
  const char* iface = chooser_interface;
  const char* prop = "version";
  dbus_message_append_args(call.m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
  Message reply;
  // `wait` goes back to the caller as well, because a cancelled wait and a missing portal both
  // give no version.
  wait = link.call(call.m, reply);
  if (wait != Wait::got) {
    detail = "no file chooser portal: " + wait_text(wait);
    return std::nullopt;
  }
  if (const auto error = error_text(reply.m); !error.empty()) {
    detail = "no file chooser portal: " + error;
    return std::nullopt;
  }
  // The property comes as a variant holding the number. Both layers are checked before reading,
  // since get_basic writes whatever type is there into the given variable.
  DBusMessageIter it, value;
  if (!dbus_message_iter_init(reply.m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) {
    detail = "the portal's version is not a variant";
    return std::nullopt;
  }
  dbus_message_iter_recurse(&it, &value);
  if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_UINT32) {
    detail = "the portal's version is not a number";
    return std::nullopt;
  }
  dbus_uint32_t version = 0;
  dbus_message_iter_get_basic(&value, &version);
  return version;
}

// Works out the path where the portal will put the request, so its signal can be subscribed to
// before the call. Unique name ":1.42" with token "kelvo77_1" gives
// "/org/freedesktop/portal/desktop/request/1_42/kelvo77_1".
std::string request_path(DBusConnection* c, const std::string& token) {
  std::string sender = dbus_bus_get_unique_name(c);
  if (!sender.empty() && sender.front() == ':')
    sender.erase(0, 1);
  for (auto& ch : sender)
    if (ch == '.')
      ch = '_';
  return std::string(portal_object) + "/request/" + sender + "/" + token;
}

// Without an error to fill the bus takes the rule without a round trip; it
// handles it before any later message of ours, so before the request.
void add_response_match(DBusConnection* c, const std::string& path) {
  const std::string rule =
      "type='signal',interface='" + std::string(request_interface) + "',member='Response',path='" + path + "'";
  dbus_bus_add_match(c, rule.c_str(), nullptr);
}

constexpr const char* owner_rule = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                   "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'";

// The bus telling that the portal's name has no owner any more.
bool portal_left(DBusMessage* m) {
  if (!dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged"))
    return false;
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  // The strings are looked at only if all three were read. A name that is taken or handed over has
  // a new owner, so only an empty one counts.
  return dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner, DBUS_TYPE_STRING,
                               &new_owner, DBUS_TYPE_INVALID) &&
         std::string_view(name) == portal_service && *new_owner == '\0';
}

void close_request(DBusConnection* c, const std::string& path) {
  Message call(dbus_message_new_method_call(portal_service, path.c_str(), request_interface, "Close"));
  // Nobody waits for an answer. The flush below matters, because the callers return next and their
  // connection is closed.
  dbus_message_set_no_reply(call.m, TRUE);
  dbus_connection_send(c, call.m, nullptr);
  dbus_connection_flush(c);
}

} // namespace

PortalChooser::PortalChooser(std::optional<std::string> bus_address) : bus_address_(std::move(bus_address)) {}

// Reads a Response: a number, then a dictionary of results. Code 0 is an answer, 1 a cancel by the
// user, and other codes a failure; the results are looked at only for code 0.
ChooserAnswer PortalChooser::read_response(DBusMessage* response) {
  DBusMessageIter it;
  if (!dbus_message_iter_init(response, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
    return {ChooserStatus::failed, {}, "the portal's answer has no response code"};
  dbus_uint32_t code = 0;
  dbus_message_iter_get_basic(&it, &code);
  if (code == 1)
    return {ChooserStatus::cancelled, {}, "cancelled"};
  if (code != 0)
    return {ChooserStatus::failed, {}, "the portal ended the request (response " + std::to_string(code) + ")"};
  if (!dbus_message_iter_next(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&it) != DBUS_TYPE_DICT_ENTRY)
    return {ChooserStatus::failed, {}, "the portal's answer has no results"};
  DBusMessageIter dict;
  dbus_message_iter_recurse(&it, &dict);
  for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
    DBusMessageIter entry, value;
    dbus_message_iter_recurse(&dict, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
      continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    // The key is compared before the iterator moves on to the value, and entries with other keys
    // are skipped.
    if (std::string_view(key) != "uris" || !dbus_message_iter_next(&entry) ||
        dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
      continue;
    dbus_message_iter_recurse(&entry, &value);
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&value) != DBUS_TYPE_STRING)
      return {ChooserStatus::failed, {}, "the portal's \"uris\" is not a list of texts"};
    DBusMessageIter uris;
    dbus_message_iter_recurse(&value, &uris);
    // An empty list leaves the loop and ends in the "names no file" failure below.
    if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING)
      break;
    // Only the first entry is read, as a request is for one file or folder.
    const char* uri = nullptr;
    dbus_message_iter_get_basic(&uris, &uri);
    auto path = path_from_file_uri(uri);
    if (!path || path->empty())
      return {ChooserStatus::failed, {}, "the portal answered with no local file: " + std::string(uri)};
    return {ChooserStatus::chosen, std::move(*path), {}};
  }
  return {ChooserStatus::failed, {}, "the portal's answer names no file"};
}

ChooserAnswer PortalChooser::run(const ChooserRequest& request, const CancelSignal& cancel) {
  const auto address = bus_address_ ? bus_address_ : session_address();
  if (!address)
    return {ChooserStatus::unavailable, {}, "no session bus"};
  // Runs may happen on several worker threads, so libdbus needs its locks set up before its first
  // use here. Repeated calls do no harm.
  dbus_threads_init_default();

  Connection conn;
  {
    Error err;
    // A private connection, because `BusLink` pops and drops messages; on a shared one it would
    // take those meant for other users in the process.
    conn.c = dbus_connection_open_private(address->c_str(), &err.e);
    if (!conn.c)
      return {ChooserStatus::unavailable, {}, "no session bus: " + err.text()};
    // A lost bus must come back as an answer, not end the process.
    dbus_connection_set_exit_on_disconnect(conn.c, FALSE);
    // Registering also gives the connection its unique name, which `request_path` depends on.
    if (!dbus_bus_register(conn.c, &err.e))
      return {ChooserStatus::unavailable, {}, "no session bus: " + err.text()};
  }
  // Declared after `conn`, so it is destroyed first and its kept messages go before the connection
  // does.
  BusLink link(conn.c, cancel);
  std::string detail;
  Wait wait = Wait::got;
  const auto version = chooser_version(link, wait, detail);
  // Comes before the version test: reported as unavailable, a cancel would send the dialog on to
  // the next chooser.
  if (wait == Wait::cancelled)
    return {ChooserStatus::cancelled, {}, "cancelled"};
  if (!version)
    return {ChooserStatus::unavailable, {}, detail};
  const bool folder = request.kind == ChooserKind::pick_folder;
  if (folder && *version < folders_since)
    return {ChooserStatus::unavailable, {}, "the portal's file chooser cannot pick folders"};

  // Shared by all instances and threads, so no two runs in a process use the same token; the
  // process id is part of it too.
  static std::atomic<unsigned> serial{0};
  const std::string token = "kelvo" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
  std::string handle = request_path(conn.c, token);
  add_response_match(conn.c, handle);
  // A portal that ends while its chooser is open never answers.
  dbus_bus_add_match(conn.c, owner_rule, nullptr);

  Message call(dbus_message_new_method_call(portal_service, portal_object, chooser_interface, "OpenFile"));
  DBusMessageIter args, dict;
  dbus_message_iter_init_append(call.m, &args);
  append_string(&args, "");
  append_string(&args, request.title);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  add_option(&dict, "handle_token", "s", [&](DBusMessageIter* v) { append_string(v, token); });
  add_option(&dict, "modal", "b", [](DBusMessageIter* v) {
    const dbus_bool_t yes = TRUE;
    dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &yes);
  });
  if (folder) {
    add_option(&dict, "directory", "b", [](DBusMessageIter* v) {
      const dbus_bool_t yes = TRUE;
      dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &yes);
    });
  } else if (!request.types.empty()) {
    add_option(&dict, "filters", "a(sa(us))", [&](DBusMessageIter* v) {
      DBusMessageIter list;
      dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &list);
      for (const auto& type : request.types)
        append_filter(&list, type);
      dbus_message_iter_close_container(v, &list);
    });
    // Repeats the chosen entry in full, as the portal matches it against the list by content. An
    // index out of range leaves the option out.
    if (request.selected_type < request.types.size())
      add_option(&dict, "current_filter", "(sa(us))",
                 [&](DBusMessageIter* v) { append_filter(v, request.types[request.selected_type]); });
  }
  // A portal of version 3 still opens, only without the start folder, whereas a folder request
  // below version 3 is turned away above.
  if (request.start_folder && *version >= start_folder_since) {
    // A byte string with its terminating NUL, so any file name survives.
    const std::string bytes = request.start_folder->string();
    add_option(&dict, "current_folder", "ay", [&](DBusMessageIter* v) {
      DBusMessageIter array;
      dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "y", &array);
      const char* p = bytes.c_str();
      // The length counts the NUL, so "/tmp" goes out as 5 bytes.
      dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &p, static_cast<int>(bytes.size() + 1));
      dbus_message_iter_close_container(v, &array);
    });
  }
  dbus_message_iter_close_container(&args, &dict);

  {
    Message reply;
    wait = link.call(call.m, reply);
    if (wait == Wait::cancelled) {
      // The portal may have shown the chooser already.
      close_request(conn.c, handle);
      return {ChooserStatus::cancelled, {}, "cancelled"};
    }
    if (wait != Wait::got)
      return {ChooserStatus::unavailable, {}, "the portal did not take the request: " + wait_text(wait)};
    // Unavailable rather than failed, so the dialog moves on to the next chooser.
    if (const auto error = error_text(reply.m); !error.empty())
      return {ChooserStatus::unavailable, {}, "the portal refused the request: " + error};
    // `returned` points into `reply`, so it is copied into `handle` before this block ends and
    // frees the message.
    const char* returned = nullptr;
    if (dbus_message_get_args(reply.m, nullptr, DBUS_TYPE_OBJECT_PATH, &returned, DBUS_TYPE_INVALID) &&
        handle != returned) {
      // Older portals make their own request path.
      handle = returned;
      add_response_match(conn.c, handle);
    }
  }

  Message response;
  // No deadline here, as the user may take any time. The wait ends with the Response for this
  // request's path, the portal leaving the bus, a cancel or a broken connection.
  wait = link.next(
      [&handle](DBusMessage* m) {
        return (dbus_message_is_signal(m, request_interface, "Response") && dbus_message_has_path(m, handle.c_str())) ||
               portal_left(m);
      },
      std::nullopt, response);
  if (wait == Wait::cancelled) {
    // Asks the portal to take down the chooser it is showing, which `run` promises on a cancel.
    close_request(conn.c, handle);
    return {ChooserStatus::cancelled, {}, "cancelled"};
  }
  if (wait != Wait::got)
    return {ChooserStatus::failed, {}, wait_text(wait)};
  // The wait accepts two kinds of message, so this one is sorted out before `read_response`, which
  // would report it as a malformed answer.
  if (portal_left(response.m))
    return {ChooserStatus::failed, {}, "the portal went away with the chooser open"};
  return read_response(response.m);
}

} // namespace ostrel::platform::dialogs
