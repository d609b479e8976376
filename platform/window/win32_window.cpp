/*
 * Implements the platform's window calls on top of Win32WindowObject and a message queue per
 * thread. RegisterClassA stores a named procedure, CreateWindowExA builds a window around it, and
 * messages reach that procedure either directly through SendMessageA or by way of PostMessageA,
 * PeekMessageA and DispatchMessageA. One mutex-guarded registry maps handles to window objects and
 * names to classes. Calls that change a window through its handle work only on the thread that
 * owns it. The registry mutex is not recursive, so window procedures are called with it released.
 */
#include "platform/window/win32_window.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/window/message_queue.h"
#include "platform/window/win32_gdi.h"
#include "platform/window/win32_window_object.h"

namespace ostrel::platform {

// The module handle stands for the program itself.
struct HINSTANCE__ {};

namespace {

HINSTANCE__ main_instance;

struct ClassRecord {
  WNDCLASSA record;
  // Counts the live windows of this class: CreateWindowExA raises it, unregister lowers it, and
  // UnregisterClassA refuses while it is above zero.
  int windows = 0;
};

// Every window and class of the process. Lock: `mutex`.
struct Registry {
  std::mutex mutex;
  std::map<std::string, ClassRecord> classes;
  std::map<HWND, Win32WindowObject*> windows; // keyed by handle: a stale one is never cast
};

Registry& registry() {
  static Registry r;
  return r;
}

Win32WindowObject* find_window(HWND hwnd) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(hwnd);
  return it != r.windows.end() ? it->second : nullptr;
}

// A window the calling thread may change: it must own it.
Win32WindowObject* own_window(HWND hwnd) {
  Win32WindowObject* w = find_window(hwnd);
  // DestroyWindow makes the same check, so once this succeeds no DestroyWindow on another thread
  // can free the window while the caller uses it. A wrong thread and an unknown handle both give
  // null.
  return w && w->owner == std::this_thread::get_id() ? w : nullptr;
}

void unregister(Win32WindowObject* w) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.windows.erase(static_cast<HWND>(w));
  auto cls = r.classes.find(w->class_name);
  if (cls != r.classes.end()) {
    --cls->second.windows;
  }
}

X11Rect centre_monitor(const Win32WindowObject& w) {
  const X11Rect g = w.geometry();
  // The middle of the window decides, so one that straddles two monitors counts for the one
  // holding its centre: x = 100 with width 640 tests x = 420.
  return w.connection().monitor_at(g.x + static_cast<int>(g.width / 2), g.y + static_cast<int>(g.height / 2));
}

void enter_maximized(Win32WindowObject& w) {
  // The normal rectangle is saved on entry alone; a repeated call would otherwise overwrite it
  // with the maximised geometry.
  if (!w.maximized) {
    w.normal_rect = w.geometry();
    w.maximized = true;
  }
  const auto& atoms = w.connection().atoms();
  // Without a caption the maximised window is the full-screen kind.
  const bool full = (w.style & WS_CAPTION) != WS_CAPTION;
  if (w.connection().has_window_manager()) {
    // One kind is set and the other cleared, so a window whose caption bits changed since the last
    // call switches kind.
    w.set_state(atoms.net_wm_state_fullscreen, full);
    w.set_state(atoms.net_wm_state_maximized_vert, !full);
    w.set_state(atoms.net_wm_state_maximized_horz, !full);
    if (!w.mapped()) {
      w.map();
    }
  } else {
    if (!w.mapped()) {
      w.map();
    }
    // Nobody else keeps a top-most window on top.
    w.move_resize(centre_monitor(w));
    w.raise();
  }
}

void leave_maximized(Win32WindowObject& w) {
  if (!w.maximized) {
    return;
  }
  w.maximized = false;
  const auto& atoms = w.connection().atoms();
  w.set_state(atoms.net_wm_state_fullscreen, false);
  w.set_state(atoms.net_wm_state_maximized_vert, false);
  w.set_state(atoms.net_wm_state_maximized_horz, false);
  // A window manager restores the old size itself when the states go; without one the saved
  // rectangle has to be applied here.
  if (!w.connection().has_window_manager()) {
    w.move_resize(w.normal_rect);
  }
}

LRESULT send_to(Win32WindowObject* w, UINT message, WPARAM wparam, LPARAM lparam) {
  return w ? w->proc(w, message, wparam, lparam) : 0;
}

} // namespace

// Frees the window without sending WM_DESTROY, which DestroyWindow does beforehand. Queue and
// registry let go first: unregister still reads class_name from the object, and a later lookup
// must not find a freed window.
void release_window(Win32WindowObject* window) {
  window->queue.detach(window);
  unregister(window);
  delete window;
}

HINSTANCE GetModuleHandleA(const char* module_name) { return module_name ? nullptr : &main_instance; }

ATOM RegisterClassA(const WNDCLASSA* window_class) {
  if (!window_class || !window_class->lpszClassName || !window_class->lpfnWndProc) {
    return 0;
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto [it, added] = r.classes.try_emplace(window_class->lpszClassName, ClassRecord{*window_class, 0});
  if (!added) {
    return 0; // the platform refuses a second registration of a name
  }
  // The caller's string may not outlive this call, while the map key lives as long as its entry
  // and does not move.
  it->second.record.lpszClassName = it->first.c_str();
  // The first class gives 0xC001. The remainder keeps the result between 0xC000 and 0xFFFE, so
  // success never returns 0, the failure value.
  return static_cast<ATOM>(0xC000 + r.classes.size() % 0x3FFF);
}

BOOL UnregisterClassA(const char* class_name, HINSTANCE) {
  if (!class_name) {
    return FALSE;
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(class_name);
  if (it == r.classes.end() || it->second.windows > 0) {
    return FALSE;
  }
  r.classes.erase(it);
  return TRUE;
}

// The rectangle is left as it is: no frame is added, so client and window size are treated as
// equal.
BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL) { return rect ? TRUE : FALSE; }
BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  if (!class_name) {
    return nullptr;
  }
  WNDPROC proc = nullptr;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(class_name);
    if (it == r.classes.end()) {
      return nullptr;
    }
    // Copied out so that the lock can be dropped before the procedure runs; a WM_CREATE handler
    // may call functions that take it again.
    proc = it->second.record.lpfnWndProc;
  }
  // Only x decides; when it is CW_USEDEFAULT the passed y is ignored too.
  const bool placed = x != CW_USEDEFAULT;
  if (!placed) {
    x = y = 0;
  }
  // One unusable dimension replaces both: 800 by 0 becomes 640 by 480. A height of CW_USEDEFAULT
  // is negative, so height <= 0 catches it.
  if (width == CW_USEDEFAULT || width <= 0 || height <= 0) {
    width = 640;
    height = 480;
  }
  Win32WindowObject* w = nullptr;
  try {
    MessageQueue& queue = MessageQueue::current();
    w = new Win32WindowObject(queue, proc, class_name, window_name ? window_name : "", style, ex_style, x, y,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), placed);
    queue.attach(w);
  } catch (const std::exception&) {
    // If the queue or the constructor threw, w is still null and this does nothing; if attach
    // threw, it frees the finished object.
    delete w;
    return nullptr;
  }
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Registered before WM_CREATE is sent, because the handler may already use the handle and
    // own_window finds only registered windows.
    r.windows.emplace(w, w);
    ++r.classes[class_name].windows;
  }
  CREATESTRUCTA create{param,       instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
                       window_name, class_name, ex_style};
  // A return of -1 vetoes the creation. DestroyWindow then sends WM_DESTROY, so the procedure sees
  // that message for a refused window as well.
  if (w->proc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(w);
    return nullptr;
  }
  if (style & WS_VISIBLE) {
    ShowWindow(w, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  }
  return w;
}

BOOL DestroyWindow(HWND hwnd) {
  Win32WindowObject* w = own_window(hwnd);
  // A WM_DESTROY handler that calls DestroyWindow again gets FALSE here, which prevents a second
  // delete.
  if (!w || w->destroying) {
    return FALSE;
  }
  // The window stays usable while its procedure handles WM_DESTROY.
  w->destroying = true;
  w->proc(w, WM_DESTROY, 0, 0);
  release_window(w);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return find_window(hwnd) ? TRUE : FALSE; }

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Win32WindowObject* w = own_window(hwnd);
  if (!w) {
    return 0;
  }
  switch (message) {
  case WM_CLOSE:
    DestroyWindow(hwnd);
    return 0;
  case WM_SETICON: {
    // wparam is used as an index into icons next, so values above 1 are turned away.
    if (wparam > ICON_BIG) {
      return 0;
    }
    // The replaced handle goes back to the sender as the result and is not destroyed here.
    HICON previous = w->icons[wparam];
    w->icons[wparam] = reinterpret_cast<HICON>(lparam);
    std::vector<std::uint32_t> entries;
    // The big icon first: desktops take the first entry that fits.
    const HICON big = w->icons[ICON_BIG], small = w->icons[ICON_SMALL];
    if (big) {
      append_icon_entry(big, entries);
    }
    // One handle in both slots is written once. With neither slot set, entries stays empty and
    // set_icon receives an empty list.
    if (small && small != big) {
      append_icon_entry(small, entries);
    }
    w->set_icon(entries);
    return reinterpret_cast<LRESULT>(previous);
  }
  default:
    return 0;
  }
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Runs the procedure at once, past the queue. The result is 0 when the window is unknown or
// belongs to another thread; nothing is passed across threads.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return send_to(own_window(hwnd), message, wparam, lparam);
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessageA(hwnd, message, wparam, lparam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!hwnd) {
    MessageQueue* queue = MessageQueue::existing();
    if (!queue) {
      return FALSE;
    }
    queue->post({nullptr, message, wparam, lparam, 0, {}, 0});
    return TRUE;
  }
  Registry& r = registry();
  // Held while posting so that the window's thread cannot end in between.
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(hwnd);
  if (it == r.windows.end()) {
    return FALSE;
  }
  // This runs under the registry lock, so post must not lead back to a function here that takes
  // the same lock.
  it->second->queue.post({hwnd, message, wparam, lparam, 0, {}, 0});
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  try {
    MessageQueue::current().post_quit(exit_code);
  } catch (const std::exception&) {
    // No display: a thread without a queue has nobody to tell.
  }
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  MessageQueue* queue = MessageQueue::existing();
  if (!msg || !queue) {
    return FALSE;
  }
  // Only the PM_REMOVE bit of remove is looked at; other flags have no effect.
  return queue->peek(msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

LONG GetMessageTime() {
  const MessageQueue* queue = MessageQueue::existing();
  return queue ? static_cast<LONG>(queue->message_time()) : 0;
}

BOOL TranslateMessage(const MSG* msg) {
  MessageQueue* queue = MessageQueue::existing();
  return msg && queue && queue->translate(*msg) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) {
    return 0;
  }
  // The window is looked up afresh, so one destroyed after its message was fetched gives 0 instead
  // of a call through a freed object.
  return send_to(own_window(msg->hwnd), msg->message, msg->wParam, msg->lParam);
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Win32WindowObject* w = own_window(hwnd);
  if (!w) {
    return 0;
  }
  LONG_PTR previous = 0;
  switch (index) {
  case GWLP_USERDATA:
    previous = w->user_data;
    w->user_data = value;
    return previous;
  case GWLP_WNDPROC:
    // A null procedure is refused, as send_to calls proc without testing it.
    if (!value) {
      return 0;
    }
    previous = reinterpret_cast<LONG_PTR>(w->proc);
    w->proc = reinterpret_cast<WNDPROC>(value);
    return previous;
  case GWL_STYLE:
  case GWL_EXSTYLE:
    return SetWindowLongA(hwnd, index, static_cast<LONG>(value));
  default:
    return 0;
  }
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  Win32WindowObject* w = own_window(hwnd);
  if (!w) {
    return 0;
  }
  switch (index) {
  case GWLP_USERDATA:
    return w->user_data;
  case GWLP_WNDPROC:
    return reinterpret_cast<LONG_PTR>(w->proc);
  case GWL_STYLE:
  case GWL_EXSTYLE:
    // Going through DWORD avoids sign extension: a style of WS_POPUP, 0x80000000, keeps that value
    // in a 64-bit result.
    return static_cast<DWORD>(GetWindowLongA(hwnd, index));
  default:
    return 0;
  }
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  Win32WindowObject* w = own_window(hwnd);
  if (!w) {
    return 0;
  }
  const auto v = static_cast<DWORD>(value);
  DWORD previous = 0;
  if (index == GWL_STYLE) {
    previous = w->current_style();
    // These two bits are dropped because visibility and maximising change through ShowWindow;
    // setting them here neither shows nor maximises the window.
    w->style = v & ~(WS_VISIBLE | WS_MAXIMIZE);
  } else if (index == GWL_EXSTYLE) {
    previous = w->ex_style;
    w->ex_style = v;
  } else {
    return 0;
  }
  w->apply_styles();
  return static_cast<LONG>(previous);
}

LONG GetWindowLongA(HWND hwnd, int index) {
  Win32WindowObject* w = own_window(hwnd);
  if (!w) {
    return 0;
  }
  if (index == GWL_STYLE) {
    return static_cast<LONG>(w->current_style());
  }
  if (index == GWL_EXSTYLE) {
    return static_cast<LONG>(w->ex_style);
  }
  return 0;
}

BOOL ShowWindow(HWND hwnd, int command) {
  Win32WindowObject* w = own_window(hwnd);
  if (!w) {
    return FALSE;
  }
  const BOOL was_visible = w->mapped() ? TRUE : FALSE;
  switch (command) {
  case SW_HIDE:
    if (w->mapped()) {
      w->unmap();
    }
    break;
  case SW_SHOWMAXIMIZED:
    enter_maximized(*w);
    break;
  case SW_SHOWNORMAL:
  case SW_RESTORE:
    // Ends the maximised state, then falls through to map a hidden window. SW_SHOW goes straight
    // to the default branch, so a maximised window stays maximised.
    leave_maximized(*w);
    [[fallthrough]];
  default:
    if (!w->mapped()) {
      w->map();
    }
    break;
  }
  return was_visible;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  Win32WindowObject* w = own_window(hwnd);
  if (!w || !placement) {
    return FALSE;
  }
  const X11Rect r = w->maximized ? w->normal_rect : w->geometry();
  placement->flags = 0;
  // Hidden wins over maximised: an unmapped window reports SW_HIDE even when its maximized flag is
  // set.
  placement->showCmd = !w->mapped() ? SW_HIDE : w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement->ptMinPosition = {-1, -1};
  placement->ptMaxPosition = {-1, -1};
  placement->rcNormalPosition = {r.x, r.y, r.x + static_cast<LONG>(r.width), r.y + static_cast<LONG>(r.height)};
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  Win32WindowObject* w = own_window(hwnd);
  if (!w || !placement) {
    return FALSE;
  }
  const RECT& rc = placement->rcNormalPosition;
  // An inverted rectangle would become a huge size in the unsigned casts below: right - left = -1
  // turns into 4294967295.
  if (rc.right < rc.left || rc.bottom < rc.top) {
    return FALSE;
  }
  const X11Rect normal{rc.left, rc.top, static_cast<unsigned>(rc.right - rc.left),
                       static_cast<unsigned>(rc.bottom - rc.top)};
  if (placement->showCmd == SW_SHOWMAXIMIZED) {
    if (!w->maximized) {
      // Moved first so that maximising happens on the monitor where the normal rectangle lies.
      w->move_resize(normal);
    }
    enter_maximized(*w);
    // Set last, since enter_maximized may just have saved the current geometry over it, and saves
    // nothing when the window was already maximised.
    w->normal_rect = normal;
    return TRUE;
  }
  leave_maximized(*w);
  w->move_resize(normal);
  ShowWindow(hwnd, static_cast<int>(placement->showCmd));
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  // Uses find_window, so unlike GetWindowRect it also answers for a window of another thread.
  Win32WindowObject* w = find_window(hwnd);
  if (!w || !rect) {
    return FALSE;
  }
  std::uint32_t width = 0, height = 0;
  w->client_size(width, height);
  *rect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Win32WindowObject* w = own_window(hwnd);
  if (!w || !rect) {
    return FALSE;
  }
  const X11Rect r = w->geometry();
  *rect = {r.x, r.y, r.x + static_cast<LONG>(r.width), r.y + static_cast<LONG>(r.height)};
  return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, const char* text) {
  Win32WindowObject* w = own_window(hwnd);
  if (!w) {
    return FALSE;
  }
  w->set_title(text ? text : "");
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) {
    return 0;
  }
  try {
    // The size reported is that of the monitor at point (0, 0), not the combined area of several
    // monitors.
    const X11Rect monitor = MessageQueue::current().connection().monitor_at(0, 0);
    return static_cast<int>(index == SM_CXSCREEN ? monitor.width : monitor.height);
  } catch (const std::exception&) {
    return 0;
  }
}

} // namespace ostrel::platform
