/*
 * Translates keysyms to Win32 virtual-key codes through a fixed chain of range tests and two
 * switches, keeping no state. Letters, digits, function keys and keypad digits are computed from
 * their offset in a consecutive range, and other keys are looked up one by one. Several keysyms
 * can share a code, as left and right Shift do, so the result cannot be turned back into a keysym.
 */
#include "platform/linux/keysyms.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace layer {

UINT virtualKeyOfKeysym(uint32_t symbol) {
    // For example, the keysym of c lies 2 above that of a and gives 'A' + 2, which is 'C'.
    if (symbol >= XKB_KEY_a && symbol <= XKB_KEY_z)
        return UINT('A' + (symbol - XKB_KEY_a));
    // Keysyms of capitals and digits equal their ASCII codes, which are also their virtual-key
    // codes, so they pass through unchanged.
    if (symbol >= XKB_KEY_A && symbol <= XKB_KEY_Z)
        return UINT(symbol);
    if (symbol >= XKB_KEY_0 && symbol <= XKB_KEY_9)
        return UINT(symbol);
    switch (symbol) {
        case XKB_KEY_Escape:
            return VK_ESCAPE;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter:
            return VK_RETURN;
        case XKB_KEY_space:
            return VK_SPACE;
        case XKB_KEY_BackSpace:
            return VK_BACK;
        case XKB_KEY_Tab:
        // X layouts commonly send this keysym for Shift+Tab, so Tab keeps its code while Shift is
        // held.
        case XKB_KEY_ISO_Left_Tab:
            return VK_TAB;
        case XKB_KEY_Left:
            return VK_LEFT;
        case XKB_KEY_Up:
            return VK_UP;
        case XKB_KEY_Right:
            return VK_RIGHT;
        case XKB_KEY_Down:
            return VK_DOWN;
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R:
            return VK_SHIFT;
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R:
            return VK_CONTROL;
        default:
            break;
    }
    // Win32's codes for keys that win32.h does not name.
    if (symbol >= XKB_KEY_F1 && symbol <= XKB_KEY_F12)
        return UINT(0x70 + (symbol - XKB_KEY_F1));  // VK_F1..
    // KP_7 gives 0x67. These keysyms come with Num Lock on; the keypad's navigation keysyms, such
    // as KP_Home, have no case here and give 0.
    if (symbol >= XKB_KEY_KP_0 && symbol <= XKB_KEY_KP_9)
        return UINT(0x60 + (symbol - XKB_KEY_KP_0));  // VK_NUMPAD0..
    switch (symbol) {
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
            return 0x12;  // VK_MENU
        case XKB_KEY_Pause:
            return 0x13;
        // Prior and Next are the X names of Page Up and Page Down.
        case XKB_KEY_Prior:
            return 0x21;
        case XKB_KEY_Next:
            return 0x22;
        case XKB_KEY_End:
            return 0x23;
        case XKB_KEY_Home:
            return 0x24;
        case XKB_KEY_Insert:
            return 0x2D;
        case XKB_KEY_Delete:
            return 0x2E;
        case XKB_KEY_KP_Multiply:
            return 0x6A;
        case XKB_KEY_KP_Add:
            return 0x6B;
        case XKB_KEY_KP_Subtract:
            return 0x6D;
        case XKB_KEY_KP_Decimal:
            return 0x6E;
        case XKB_KEY_KP_Divide:
            return 0x6F;
        // The punctuation keys of a US layout (VK_OEM_*).
        case XKB_KEY_semicolon:
            // Only the unshifted symbol of each punctuation key is listed: a colon keysym gives 0,
            // so a caller wanting the key's code must pass the semicolon.
            return 0xBA;
        case XKB_KEY_equal:
            return 0xBB;
        case XKB_KEY_comma:
            return 0xBC;
        case XKB_KEY_minus:
            return 0xBD;
        case XKB_KEY_period:
            return 0xBE;
        case XKB_KEY_slash:
            return 0xBF;
        case XKB_KEY_grave:
            return 0xC0;
        case XKB_KEY_bracketleft:
            return 0xDB;
        case XKB_KEY_backslash:
            return 0xDC;
        case XKB_KEY_bracketright:
            return 0xDD;
        case XKB_KEY_apostrophe:
            return 0xDE;
        default:
            return 0;
    }
}

}  // namespace layer
