/*
 * Wraps one Win32 window and turns its messages into calls on the handlers its owner installs. The
 * constructor creates the window and then stores the object's address in the window's user data;
 * window_proc reads it back and passes each message to handle, which translates it and calls the
 * matching handler. The object must therefore stay at one address while the window exists. A close
 * request only reaches the close handler; the window itself goes away in the destructor. Mode
 * switches and icon changes act on the window handle directly.
 */
#include "backend/device/desktop_window.h"

#include <optional>
#include <stdexcept>

#include "backend/device/logger.h"
#include "platform/window/win32_gdi.h"
#include "platform/window/win32_window.h"

namespace ostrel::backend {

using namespace ostrel::platform;
using input::Key_action;
using input::Key_code;
using input::Mouse_Code;

namespace {

// In a key-down message this bit is set when the key was already down, which marks auto-repeat.
constexpr LPARAM key_was_down_bit = LPARAM(1) << 30;

// Letters and digits are mapped by arithmetic, so this relies on the numeric values of Key_code:
// 'A' (0x41) gives 0 and 'Z' 25, then '0' (0x30) gives 0x30 - 0x16 = 26 and '9' gives 35. Keys
// without a mapping give nullopt, and the caller then reports no key event.
std::optional<Key_code> key_code_of(WPARAM vk) {
  if (vk >= 'A' && vk <= 'Z') {
    return static_cast<Key_code>(vk - 0x41);
  }
  if (vk >= '0' && vk <= '9') {
    return static_cast<Key_code>(vk - 0x16);
  }
  if (vk >= VK_F1 && vk <= VK_F12) {
    // Needs F1 to F12 to be consecutive in Key_code: VK_F5 becomes F1 + 4.
    return static_cast<Key_code>(static_cast<WPARAM>(Key_code::F1) + (vk - VK_F1));
  }
  switch (vk) {
  case VK_UP: return Key_code::Up;
  case VK_DOWN: return Key_code::Down;
  case VK_LEFT: return Key_code::Left;
  case VK_RIGHT: return Key_code::Right;
  case VK_SPACE: return Key_code::Space;
  // A message with the generic shift or control key still reaches the
  // application, as the left one: text fields need Shift and Ctrl.
  case VK_SHIFT:
  case VK_LSHIFT: return Key_code::LeftShift;
  case VK_RSHIFT: return Key_code::RightShift;
  case VK_CONTROL:
  case VK_LCONTROL: return Key_code::LeftControl;
  case VK_RCONTROL: return Key_code::RightControl;
  case VK_LMENU: return Key_code::LeftAlt;
  case VK_MENU:
  case VK_RMENU: return Key_code::RightAlt;
  case VK_RETURN: return Key_code::Enter;
  case VK_BACK: return Key_code::Backspace;
  case VK_TAB: return Key_code::Tab;
  case VK_INSERT: return Key_code::Insert;
  case VK_HOME: return Key_code::Home;
  case VK_PRIOR: return Key_code::PageUp;
  case VK_DELETE: return Key_code::Delete;
  case VK_END: return Key_code::End;
  case VK_NEXT: return Key_code::PageDown;
  case VK_ESCAPE: return Key_code::Escape;
  default: return std::nullopt;
  }
}

// Handlers are optional, and calling an empty std::function would throw. Messages can arrive
// before any handler is set, for instance while the constructor shows the window.
template <typename Fn, typename... Args> void call_if_set(const Fn &fn, Args &&...args) {
  if (fn) {
    fn(std::forward<Args>(args)...);
  }
}

// Does not return, so callers release their GDI objects before calling it.
[[noreturn]] void fail_icon(const char *log_text, const char *error_text) {
  get_device_logger()->error(log_text);
  throw std::runtime_error(error_text);
}

} // namespace

Window::Window(std::string class_name_, std::string title_, const utils::ImgSize &size)
    : class_name(std::move(class_name_)), title(std::move(title_)) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!instance) {
    throw std::runtime_error("Cannot Get H_Instance");
  }
  window_class.lpfnWndProc = &Window::window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name.c_str();
  // A second window of the same title finds its class registered already.
  RegisterClassA(&window_class);

  RECT rect{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
  // Grows the wanted client area to the outer size with frame and caption. Left and top become
  // negative, which is why the size passed on is right - left and bottom - top.
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  hwnd = CreateWindowExA(0, class_name.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                         rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
  if (!hwnd) {
    // Leaves an object without a window: alive stays false and mode stays null, so mode switches
    // do nothing and client_size gives an empty size.
    return;
  }
  // Messages sent during CreateWindowExA come before this line, so window_proc finds no object and
  // gives them to the default procedure.
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowWindow(hwnd, SW_SHOWNORMAL);
  alive = true;
  get_device_logger()->info("Window Created {}", title);
  mode = std::make_unique<WindowMode>();
  mode->hwnd = hwnd;
}

Window::~Window() {
  if (!hwnd) {
    return;
  }
  if (alive && on_close) {
    // An exception leaving a destructor would end the program, so it is logged and the teardown
    // goes on.
    try {
      on_close();
    } catch (const std::exception &e) {
      get_device_logger()->error("{}", e.what());
    }
  }
  // The order matters: a class cannot be unregistered while a window of it exists, and the icon
  // must outlive the window that shows it. DestroyWindow sends WM_DESTROY back through window_proc
  // while this object is still intact.
  DestroyWindow(hwnd);
  UnregisterClassA(class_name.c_str(), window_class.hInstance);
  alive = false;
  hwnd = nullptr;
  if (icon) {
    DestroyIcon(icon);
  }
  get_device_logger()->info("Win Screen Destroyed");
}

void Window::set_resize_handler(std::function<void(const utils::ImgSize &)> handler) { on_resize = std::move(handler); }
void Window::set_close_handler(std::function<void()> handler) { on_close = std::move(handler); }
void Window::set_mouse_button_handler(std::function<void(Mouse_Code, Key_action)> handler) {
  on_mouse_button = std::move(handler);
}
void Window::set_cursor_handler(std::function<void(double, double)> handler) { on_cursor = std::move(handler); }
void Window::set_key_handler(std::function<void(Key_code, Key_action)> handler) { on_key = std::move(handler); }
void Window::set_char_handler(std::function<void(unsigned)> handler) { on_char = std::move(handler); }
void Window::set_scroll_handler(std::function<void(double, double)> handler) { on_scroll = std::move(handler); }

// Runs the same handler as WM_CLOSE without sending a message, and destroys nothing itself.
void Window::request_close() {
  if (alive && on_close) {
    on_close();
  }
}

utils::ImgSize Window::client_size() const {
  RECT rect{};
  if (!hwnd || !GetClientRect(hwnd, &rect)) {
    return {};
  }
  return {static_cast<std::uint64_t>(rect.right - rect.left), static_cast<std::uint64_t>(rect.bottom - rect.top)};
}

// Shares one flag with set_borderless and differs only in the show command. Turning one on while
// the other is active does nothing, and turning either off returns to the windowed state.
void Window::set_fullscreen(bool on) { switch_mode(on, SW_SHOWMAXIMIZED); }

void Window::set_borderless(bool on) { switch_mode(on, SW_SHOWNORMAL); }

bool Window::is_fullscreen() const { return mode && !mode->windowed; }

void Window::switch_mode(bool on, int show_command) {
  // Goes on only when the state really changes: `on` must be true while windowed, or false while
  // not. Repeated calls thus cannot overwrite the saved placement with that of the frameless
  // window.
  if (!mode || on != mode->windowed) {
    return;
  }
  if (mode->windowed) {
    GetWindowPlacement(hwnd, &mode->placement);
    // Zero means not saved yet. The styles are read once and kept for later switches, whereas the
    // placement is taken anew each time the windowed state is left.
    if (mode->style == 0) {
      mode->style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    }
    if (mode->ex_style == 0) {
      mode->ex_style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
    }
    mode->windowed = false;
    const DWORD style = (mode->style & ~(WS_MAXIMIZE | WS_CAPTION | WS_THICKFRAME)) | WS_POPUP;
    const DWORD ex_style = (mode->ex_style & ~WS_EX_WINDOWEDGE) | WS_EX_TOPMOST;
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style));
    SetWindowLongA(hwnd, GWL_EXSTYLE, static_cast<LONG>(ex_style));
    ShowWindow(hwnd, show_command);
    return;
  }
  mode->windowed = true;
  // The styles go back first, so that the saved placement is applied to a window that has its
  // frame again.
  SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(mode->style));
  SetWindowLongA(hwnd, GWL_EXSTYLE, static_cast<LONG>(mode->ex_style));
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetWindowPlacement(hwnd, &mode->placement);
}

void Window::set_icon(const utils::Image &image) {
  const utils::ImgSize size = image.meta.size;
  // Rows must follow each other without padding, because the pixel loop below walks the data as
  // one run. A 32x32 image needs a step of 128 and at least 4096 bytes.
  if (!(image.meta.format == utils::pixel::rgba8) || size.width == 0 || size.height == 0 ||
      image.meta.step != size.width * 4 || image.data.size() < size.width * size.height * 4) {
    throw std::invalid_argument("Window icon must be a packed 8-bit RGBA image");
  }
  // A positive bV5Height makes the bitmap bottom-up, so the rows are reversed before they are
  // copied in.
  utils::Image flipped(size, image.meta.format, image.meta.steps);
  utils::Image::copy_flipped_to(image, flipped);

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(BITMAPV5HEADER);
  header.bV5Width = static_cast<LONG>(size.width);
  header.bV5Height = static_cast<LONG>(size.height); // bottom-up
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void *bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP color =
      CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO *>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!color || !bits) {
    fail_icon("Failed to Create Color", "Failed to Create Color");
  }
  HBITMAP mask = CreateBitmap(static_cast<int>(size.width), static_cast<int>(size.height), 1, 1, nullptr);
  if (!mask) {
    DeleteObject(color);
    fail_icon("Failed to Create Mask", "Failed to Create Mask");
  }
  auto *out = static_cast<unsigned char *>(bits);
  const unsigned char *in = flipped.data.data();
  // Swaps red and blue: the input bytes are R, G, B, A, while the masks above, read as a
  // little-endian 32-bit pixel, put B first in memory.
  for (std::uint64_t i = 0; i < size.width * size.height; ++i, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = in[3];
  }
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON made = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeded.
  DeleteObject(mask);
  DeleteObject(color);
  if (!made) {
    fail_icon("Failed to Create Icon due to Error ", "Faile to Create Icon due to Error");
  }
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(made));
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made));
  // The window now shows the new icon; the previous one is no longer used.
  if (icon) {
    DestroyIcon(icon);
  }
  // Kept because the window does not own an icon set by WM_SETICON; this object destroys it on
  // replacement or in the destructor.
  icon = made;
}

LRESULT Window::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto *window = reinterpret_cast<Window *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!window) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }
  // An exception must not unwind through the platform's message dispatch.
  try {
    return window->handle(message, wparam, lparam);
  } catch (const std::exception &e) {
    get_device_logger()->error("{}", e.what());
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

// Cases that break still reach the default procedure, so system key handling such as Alt+F4 keeps
// working and arrives here again as WM_CLOSE. Those that return 0 end the message here.
LRESULT Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_DESTROY: PostQuitMessage(0); return 0;
  case WM_SIZE:
    // The low word holds the client width and the high word the height. Minimizing reports 0 by 0,
    // so the handler must accept an empty size.
    call_if_set(on_resize, utils::ImgSize{LOWORD(static_cast<std::uintptr_t>(lparam)),
                                          HIWORD(static_cast<std::uintptr_t>(lparam))});
    break;
  case WM_CLOSE:
    // Returning without the default procedure keeps the window open: the
    // application decides what a close request does.
    if (alive) {
      call_if_set(on_close);
    }
    return 0;
  case WM_KEYDOWN:
  case WM_SYSKEYDOWN:
    if (const auto code = key_code_of(wparam)) {
      call_if_set(on_key, *code, (lparam & key_was_down_bit) ? Key_action::repeat : Key_action::press);
    }
    break;
  case WM_KEYUP:
  case WM_SYSKEYUP:
    if (const auto code = key_code_of(wparam)) {
      call_if_set(on_key, *code, Key_action::release);
    }
    break;
  case WM_CHAR:
    // wParam is a Unicode code point here, whatever the window's character set.
    call_if_set(on_char, static_cast<unsigned>(wparam));
    break;
  case WM_MOUSEMOVE:
    // The macros keep the sign, since client coordinates can be negative, for instance when the
    // mouse is captured outside the window.
    call_if_set(on_cursor, static_cast<double>(GET_X_LPARAM(lparam)), static_cast<double>(GET_Y_LPARAM(lparam)));
    break;
  case WM_LBUTTONDOWN: call_if_set(on_mouse_button, Mouse_Code::left, Key_action::press); break;
  case WM_LBUTTONUP: call_if_set(on_mouse_button, Mouse_Code::left, Key_action::release); break;
  case WM_RBUTTONDOWN: call_if_set(on_mouse_button, Mouse_Code::right, Key_action::press); break;
  case WM_RBUTTONUP: call_if_set(on_mouse_button, Mouse_Code::right, Key_action::release); break;
  case WM_MBUTTONDOWN:
  case WM_MBUTTONUP: get_device_logger()->info("Middle Mouse Button Not Implemented"); break;
  case WM_MOUSEWHEEL:
    // Scaled to wheel notches: a delta of 120 gives 1.0, -120 gives -1.0, and a fine-grained wheel
    // sending 60 gives 0.5. The horizontal part is always 0.
    call_if_set(
        on_scroll, 0.0,
        static_cast<double>(static_cast<float>(GET_WHEEL_DELTA_WPARAM(wparam)) / static_cast<float>(WHEEL_DELTA)));
    break;
  default: break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

} // namespace ostrel::backend
