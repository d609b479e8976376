/*
 * Translates an X11 key symbol into a virtual-key code. Runs of symbols that are contiguous in
 * both numberings are shifted by an offset; the rest go through a switch. Several symbols may
 * share one code, so the mapping cannot be reversed.
 */
#include "platform/window/key_map.h"

#include <X11/keysym.h>

namespace ostrel::platform {

WPARAM virtual_key_from_keysym(KeySym ks) {
  if (ks >= XK_a && ks <= XK_z) {
    // Both letter cases give the capital's code: XK_c is XK_a + 2, so it becomes 'A' + 2, which is
    // 'C'.
    return 'A' + (ks - XK_a);
  }
  if (ks >= XK_A && ks <= XK_Z) {
    return 'A' + (ks - XK_A);
  }
  if (ks >= XK_0 && ks <= XK_9) {
    return '0' + (ks - XK_0);
  }
  if (ks >= XK_F1 && ks <= XK_F12) {
    return VK_F1 + (ks - XK_F1);
  }
  if (ks >= XK_KP_0 && ks <= XK_KP_9) {
    return VK_NUMPAD0 + (ks - XK_KP_0);
  }
  switch (ks) {
  case XK_BackSpace: return VK_BACK;
  case XK_Tab:
  case XK_ISO_Left_Tab: return VK_TAB;
  case XK_Return:
  // The keypad's Enter and navigation keys share the codes of the main ones, so a reader cannot
  // tell them apart by code.
  case XK_KP_Enter: return VK_RETURN;
  case XK_Pause: return VK_PAUSE;
  case XK_Caps_Lock: return VK_CAPITAL;
  case XK_Escape: return VK_ESCAPE;
  case XK_space: return VK_SPACE;
  case XK_Prior:
  case XK_KP_Prior: return VK_PRIOR;
  case XK_Next:
  case XK_KP_Next: return VK_NEXT;
  case XK_End:
  case XK_KP_End: return VK_END;
  case XK_Home:
  case XK_KP_Home: return VK_HOME;
  case XK_Left:
  case XK_KP_Left: return VK_LEFT;
  case XK_Up:
  case XK_KP_Up: return VK_UP;
  case XK_Right:
  case XK_KP_Right: return VK_RIGHT;
  case XK_Down:
  case XK_KP_Down: return VK_DOWN;
  case XK_Insert:
  case XK_KP_Insert: return VK_INSERT;
  case XK_Delete:
  case XK_KP_Delete: return VK_DELETE;
  case XK_KP_Multiply: return VK_MULTIPLY;
  case XK_KP_Add: return VK_ADD;
  case XK_KP_Subtract: return VK_SUBTRACT;
  case XK_KP_Decimal: return VK_DECIMAL;
  case XK_KP_Divide: return VK_DIVIDE;
  case XK_Shift_L: return VK_LSHIFT;
  case XK_Shift_R: return VK_RSHIFT;
  case XK_Control_L: return VK_LCONTROL;
  case XK_Control_R: return VK_RCONTROL;
  case XK_Alt_L:
  case XK_Meta_L: return VK_LMENU;
  case XK_Alt_R:
  case XK_Meta_R:
  // Layouts with an AltGr key report it as this symbol; it counts as the right Alt.
  case XK_ISO_Level3_Shift: return VK_RMENU;
  case XK_semicolon: return VK_OEM_1;
  case XK_equal: return VK_OEM_PLUS;
  case XK_comma: return VK_OEM_COMMA;
  case XK_minus: return VK_OEM_MINUS;
  case XK_period: return VK_OEM_PERIOD;
  case XK_slash: return VK_OEM_2;
  case XK_grave: return VK_OEM_3;
  case XK_bracketleft: return VK_OEM_4;
  case XK_backslash: return VK_OEM_5;
  case XK_bracketright: return VK_OEM_6;
  case XK_apostrophe: return VK_OEM_7;
  // On 0, MessageQueue::key_event falls back to VK_PACKET if the key still produced characters.
  default: return 0;
  }
}

} // namespace ostrel::platform
