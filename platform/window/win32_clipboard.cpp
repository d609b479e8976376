/*
 * Offers the Win32 clipboard, global-memory and text-conversion calls on top of the X11 clipboard
 * service, for text formats only. Text travels to and from the service as UTF-8, and conversions
 * pass through UTF-32, where malformed input becomes U+FFFD. Global memory is a set of heap blocks
 * whose handles are checked against a list of live ones. A thread must open the clipboard before
 * emptying, reading or setting it; blocks it reads belong to the clipboard and are freed on
 * closing.
 */
#include "platform/window/win32_clipboard.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/x11_clipboard.h"

namespace ostrel::platform {

namespace {

// The handle is this object's address, and GlobalLock returns the address of `bytes`, which keeps
// its size from GlobalAlloc until the block is freed.
struct GlobalBlock {
  std::vector<std::uint8_t> bytes;
  int locks = 0;
};

// Live global blocks. Lock: `mutex`.
struct Blocks {
  std::mutex mutex;
  std::set<GlobalBlock*> live;
};

Blocks& blocks() {
  static Blocks b;
  return b;
}

// The handle is only compared with the live set, not dereferenced, so an unknown, null or freed
// one gives null. The lock ends on return: no other thread may free the block while the result is
// in use.
GlobalBlock* find_block(HGLOBAL memory) {
  auto* b = static_cast<GlobalBlock*>(memory);
  std::lock_guard lock(blocks().mutex);
  return blocks().live.count(b) ? b : nullptr;
}

// Who has the clipboard open, and the handles handed out meanwhile. Lock: `mutex`.
struct ClipboardState {
  std::mutex mutex;
  bool open = false;
  std::thread::id opener;
  std::vector<HGLOBAL> handed_out;
};

ClipboardState& state() {
  static ClipboardState s;
  return s;
}

bool opened_here() {
  ClipboardState& s = state();
  std::lock_guard lock(s.mutex);
  return s.open && s.opener == std::this_thread::get_id();
}

std::u32string utf8_to_utf32(const char* s, std::size_t n) {
  std::u32string out;
  for (std::size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len != 0 && i + len <= n;
    char32_t cp = ok ? (len == 1 ? c : c & (0x7F >> len)) : 0;
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest value allowed for each length rejects overlong forms. C0 80 decodes to 0, below
    // 0x80, and is therefore malformed.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= smallest[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    out.push_back(ok ? cp : U'\xFFFD');
    // After an error only one byte is skipped, so a valid character right behind it survives: C3
    // 41 gives U+FFFD and then 'A'.
    i += ok ? len : 1;
  }
  return out;
}

// Surrogates and values past U+10FFFF are replaced one for one, so the length does not change.
std::u32string wide_to_utf32(const WCHAR* s, std::size_t n) {
  std::u32string out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<char32_t>(s[i]);
    out.push_back((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? U'\xFFFD' : c);
  }
  return out;
}

std::wstring utf32_to_wide(const std::u32string& s) { return std::wstring(s.begin(), s.end()); }

// Has no range check of its own: both callers pass the result of wide_to_utf32, which holds only
// valid code points.
std::string utf32_to_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Copies `data` into a caller's buffer of `out_size` units; the size needed
// when `out_size` is 0, 0 when the buffer is too small.
template <typename T> int emit(const std::basic_string<T>& data, T* out, int out_size) {
  const auto n = static_cast<int>(data.size());
  // A size of 0 is a query, so `out` may be null here. No terminator is added; it is counted only
  // if the converted text included one.
  if (out_size == 0) {
    return n;
  }
  if (!out || out_size < n) {
    return 0;
  }
  std::memcpy(out, data.data(), data.size() * sizeof(T));
  return n;
}

HGLOBAL block_with(const void* data, std::size_t bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (h) {
    std::memcpy(static_cast<GlobalBlock*>(h)->bytes.data(), data, bytes);
  }
  return h;
}

// A failing X11 service is reported as "no text", so no exception leaves the clipboard calls that
// use this.
std::optional<std::string> clipboard_text() {
  try {
    return X11Clipboard::instance().text();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_text_format(UINT format) { return format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT; }

} // namespace

// The thread that already has the clipboard open may open it again. Openings are not counted, so a
// single CloseClipboard ends them all.
BOOL OpenClipboard(HWND) {
  ClipboardState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.open && s.opener != std::this_thread::get_id()) {
    return FALSE;
  }
  s.open = true;
  s.opener = std::this_thread::get_id();
  return TRUE;
}

BOOL CloseClipboard() {
  std::vector<HGLOBAL> handed_out;
  {
    ClipboardState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.open || s.opener != std::this_thread::get_id()) {
      return FALSE;
    }
    s.open = false;
    // The list is taken over under the lock and freed after it, so the clipboard mutex is never
    // held while GlobalFree takes the block mutex.
    handed_out.swap(s.handed_out);
  }
  for (HGLOBAL h : handed_out) {
    GlobalFree(h);
  }
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!opened_here()) {
    return FALSE;
  }
  try {
    X11Clipboard::instance().clear();
  } catch (const std::exception&) {
    return FALSE;
  }
  return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (!is_text_format(format)) {
    return FALSE;
  }
  // Needs no open clipboard, but fetches the whole text just to learn whether there is one.
  return clipboard_text().has_value() ? TRUE : FALSE;
}

HANDLE GetClipboardData(UINT format) {
  if (!opened_here() || !is_text_format(format)) {
    return nullptr;
  }
  const std::optional<std::string> text = clipboard_text();
  if (!text) {
    return nullptr;
  }
  HGLOBAL h = nullptr;
  if (format == CF_UNICODETEXT) {
    const std::wstring wide = utf32_to_wide(utf8_to_utf32(text->data(), text->size()));
    // The extra unit copies the terminator. "ab" takes (2 + 1) * 4 = 12 bytes with a 32-bit WCHAR.
    h = block_with(wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  } else {
    h = block_with(text->c_str(), text->size() + 1);
  }
  if (h) {
    ClipboardState& s = state();
    std::lock_guard lock(s.mutex);
    // Each call makes a new block. It stays valid until CloseClipboard frees it, so the caller
    // must copy what it wants to keep and must not free it.
    s.handed_out.push_back(h);
  }
  return h;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
  GlobalBlock* b = find_block(memory);
  // On this and every later failure the block still belongs to the caller, who has to free it.
  if (!opened_here() || !is_text_format(format) || !b) {
    return nullptr;
  }
  std::string text;
  if (format == CF_UNICODETEXT) {
    const auto* w = reinterpret_cast<const WCHAR*>(b->bytes.data());
    const std::size_t units = b->bytes.size() / sizeof(WCHAR);
    std::size_t n = 0;
    // The text ends at the first zero or at the end of the block, so a missing terminator does not
    // lead to reading past it.
    while (n < units && w[n] != 0) {
      ++n;
    }
    text = utf32_to_utf8(wide_to_utf32(w, n));
  } else {
    const auto* c = reinterpret_cast<const char*>(b->bytes.data());
    text.assign(c, strnlen(c, b->bytes.size()));
  }
  try {
    if (!X11Clipboard::instance().set_text(std::move(text))) {
      return nullptr;
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  // The clipboard owns the block now; its text lives in the service.
  GlobalFree(memory);
  // The handle now only signals success; its block has been freed and must not be used again.
  return memory;
}

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
  auto* b = new GlobalBlock;
  b->bytes.assign(bytes, 0); // always zeroed, GMEM_ZEROINIT or not
  std::lock_guard lock(blocks().mutex);
  blocks().live.insert(b);
  return b;
}

void* GlobalLock(HGLOBAL memory) {
  GlobalBlock* b = find_block(memory);
  if (!b) {
    return nullptr;
  }
  // Blocks do not move, so the count serves only the answer of GlobalUnlock.
  ++b->locks;
  return b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory) {
  GlobalBlock* b = find_block(memory);
  if (!b || b->locks == 0) {
    return FALSE;
  }
  // TRUE means still locked. After two locks the first unlock returns TRUE and the second FALSE,
  // which is also the answer for an unknown or unlocked block.
  return --b->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  GlobalBlock* b = find_block(memory);
  return b ? b->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  auto* b = static_cast<GlobalBlock*>(memory);
  {
    std::lock_guard lock(blocks().mutex);
    // Removing the handle from the set decides who deletes: if two threads free the same block,
    // only one gets past this. Failure returns the handle, success null. Locks are not checked.
    if (!blocks().live.erase(b)) {
      return memory;
    }
  }
  delete b;
  return nullptr;
}

int MultiByteToWideChar(UINT code_page, DWORD, const char* text, int length, WCHAR* out, int out_size) {
  if (code_page != CP_UTF8 || !text || out_size < 0) {
    return 0;
  }
  // A negative length includes the terminator: "hi" with -1 gives 3 units, but with 2 gives 2 and
  // no terminator.
  const std::size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
  return emit(utf32_to_wide(utf8_to_utf32(text, n)), out, out_size);
}

int WideCharToMultiByte(UINT code_page, DWORD, const WCHAR* text, int length, char* out, int out_size, const char*,
                        BOOL* used_default) {
  // Written before the arguments are checked, so the caller's flag is set even when the call
  // fails.
  if (used_default) {
    *used_default = FALSE;
  }
  if (code_page != CP_UTF8 || !text || out_size < 0) {
    return 0;
  }
  std::size_t n = 0;
  if (length < 0) {
    while (text[n] != 0) {
      ++n;
    }
    ++n;
  } else {
    n = static_cast<std::size_t>(length);
  }
  return emit(utf32_to_utf8(wide_to_utf32(text, n)), out, out_size);
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

} // namespace ostrel::platform
