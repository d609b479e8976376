/*
 * Turns a file URI, such as the portal returns, into a local path, giving no value for another
 * scheme, a remote host, a broken escape or a NUL byte.
 */
#include "platform/dialogs/portal_chooser.h"

#include <cctype>

namespace ostrel::platform::dialogs {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

std::optional<std::string> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size())
    return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i])
      return std::nullopt;
  uri.remove_prefix(scheme.size());
  const auto slash = uri.find('/');
  if (slash == std::string_view::npos)
    return std::nullopt;
  const auto host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost")
    return std::nullopt;
  uri.remove_prefix(slash);

  std::string path;
  path.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    char c = uri[i];
    if (c == '%') {
      // Both digits must lie inside the text: a "%2" at the end is refused.
      if (i + 2 >= uri.size())
        return std::nullopt;
      const int hi = hex_value(uri[i + 1]);
      const int lo = hex_value(uri[i + 2]);
      if (hi < 0 || lo < 0)
        return std::nullopt;
      // "%20" gives 2 * 16 + 0 = 32, a space.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '?' || c == '#') {
      break;
    }
    // Tested after decoding, so "%00" is caught as well.
    if (c == '\0')
      return std::nullopt;
    path += c;
  }
  return path;
}

} // namespace ostrel::platform::dialogs
