#include "platform/dialogs/portal_chooser.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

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

struct Error {
  DBusError e;
  Error() { dbus_error_init(&e); }
  ~Error() { dbus_error_free(&e); }
  bool set() const { return dbus_error_is_set(&e); }
  std::string text() const { return set() ? std::string(e.name) + ": " + (e.message ? e.message : "") : "unknown"; }
};

struct Message {
  DBusMessage* m = nullptr;
  explicit Message(DBusMessage* msg = nullptr) : m(msg) {}
  ~Message() {
    if (m)
      dbus_message_unref(m);
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
};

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
  if (dbus_validate_utf8(text.c_str(), nullptr) && text.find('\0') == std::string::npos)
    return text;
  std::string out;
  for (unsigned char ch : text)
    out += (ch < 0x80 && ch != 0) ? static_cast<char>(ch) : '?';
  return out;
}

void append_string(DBusMessageIter* it, const std::string& text) {
  const auto safe = bus_text(text);
  const char* p = safe.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// Writes one "{sv}" entry of the options dictionary; `fill` appends the value.
template <typename Fill> void add_option(DBusMessageIter* dict, const char* key, const char* signature, Fill fill) {
  DBusMessageIter entry, variant;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  fill(&variant);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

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

std::optional<std::uint32_t> chooser_version(DBusConnection* c, std::string& detail) {
  Message call(dbus_message_new_method_call(portal_service, portal_object, "org.freedesktop.DBus.Properties", "Get"));
  const char* iface = chooser_interface;
  const char* prop = "version";
  dbus_message_append_args(call.m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
  Error err;
  Message reply(dbus_connection_send_with_reply_and_block(c, call.m, DBUS_TIMEOUT_USE_DEFAULT, &err.e));
  if (!reply.m) {
    detail = "no file chooser portal: " + err.text();
    return std::nullopt;
  }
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

std::string request_path(DBusConnection* c, const std::string& token) {
  std::string sender = dbus_bus_get_unique_name(c);
  if (!sender.empty() && sender.front() == ':')
    sender.erase(0, 1);
  for (auto& ch : sender)
    if (ch == '.')
      ch = '_';
  return std::string(portal_object) + "/request/" + sender + "/" + token;
}

bool add_response_match(DBusConnection* c, const std::string& path) {
  const std::string rule =
      "type='signal',interface='" + std::string(request_interface) + "',member='Response',path='" + path + "'";
  Error err;
  dbus_bus_add_match(c, rule.c_str(), &err.e);
  return !err.set();
}

void close_request(DBusConnection* c, const std::string& path) {
  Message call(dbus_message_new_method_call(portal_service, path.c_str(), request_interface, "Close"));
  dbus_message_set_no_reply(call.m, TRUE);
  dbus_connection_send(c, call.m, nullptr);
  dbus_connection_flush(c);
}

} // namespace

PortalChooser::PortalChooser(std::optional<std::string> bus_address) : bus_address_(std::move(bus_address)) {}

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
    if (std::string_view(key) != "uris" || !dbus_message_iter_next(&entry) ||
        dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
      continue;
    dbus_message_iter_recurse(&entry, &value);
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&value) != DBUS_TYPE_STRING)
      return {ChooserStatus::failed, {}, "the portal's \"uris\" is not a list of texts"};
    DBusMessageIter uris;
    dbus_message_iter_recurse(&value, &uris);
    if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING)
      break;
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
  dbus_threads_init_default();

  Connection conn;
  {
    Error err;
    conn.c = dbus_connection_open_private(address->c_str(), &err.e);
    if (!conn.c)
      return {ChooserStatus::unavailable, {}, "no session bus: " + err.text()};
    dbus_connection_set_exit_on_disconnect(conn.c, FALSE);
    if (!dbus_bus_register(conn.c, &err.e))
      return {ChooserStatus::unavailable, {}, "no session bus: " + err.text()};
  }
  std::string detail;
  const auto version = chooser_version(conn.c, detail);
  if (!version)
    return {ChooserStatus::unavailable, {}, detail};
  const bool folder = request.kind == ChooserKind::pick_folder;
  if (folder && *version < folders_since)
    return {ChooserStatus::unavailable, {}, "the portal's file chooser cannot pick folders"};

  static std::atomic<unsigned> serial{0};
  const std::string token = "kelvo" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
  std::string handle = request_path(conn.c, token);
  if (!add_response_match(conn.c, handle))
    return {ChooserStatus::unavailable, {}, "the bus refused a match rule"};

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
    if (request.selected_type < request.types.size())
      add_option(&dict, "current_filter", "(sa(us))",
                 [&](DBusMessageIter* v) { append_filter(v, request.types[request.selected_type]); });
  }
  if (request.start_folder && *version >= start_folder_since) {
    // A byte string with its terminating NUL, so any file name survives.
    const std::string bytes = request.start_folder->string();
    add_option(&dict, "current_folder", "ay", [&](DBusMessageIter* v) {
      DBusMessageIter array;
      dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "y", &array);
      const char* p = bytes.c_str();
      dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &p, static_cast<int>(bytes.size() + 1));
      dbus_message_iter_close_container(v, &array);
    });
  }
  dbus_message_iter_close_container(&args, &dict);

  {
    Error err;
    Message reply(dbus_connection_send_with_reply_and_block(conn.c, call.m, DBUS_TIMEOUT_USE_DEFAULT, &err.e));
    if (!reply.m)
      return {ChooserStatus::unavailable, {}, "the portal refused the request: " + err.text()};
    const char* returned = nullptr;
    if (dbus_message_get_args(reply.m, nullptr, DBUS_TYPE_OBJECT_PATH, &returned, DBUS_TYPE_INVALID) &&
        handle != returned) {
      // Older portals make their own request path.
      handle = returned;
      add_response_match(conn.c, handle);
    }
  }

  while (true) {
    while (DBusMessage* raw = dbus_connection_pop_message(conn.c)) {
      Message m(raw);
      if (dbus_message_is_signal(m.m, request_interface, "Response") && dbus_message_has_path(m.m, handle.c_str()))
        return read_response(m.m);
    }
    if (!dbus_connection_get_is_connected(conn.c))
      return {ChooserStatus::failed, {}, "the session bus went away"};
    int fd = -1;
    if (!dbus_connection_get_unix_fd(conn.c, &fd))
      return {ChooserStatus::failed, {}, "the bus has no socket"};
    std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{cancel.fd(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
      return {ChooserStatus::failed, {}, "poll on the bus failed"};
    if (fds[1].revents & POLLIN) {
      close_request(conn.c, handle);
      return {ChooserStatus::cancelled, {}, "cancelled"};
    }
    dbus_connection_read_write(conn.c, 0);
  }
}

} // namespace ostrel::platform::dialogs
