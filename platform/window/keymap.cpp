/*
 * Turns an SDL scan code, which names a key by its position, into the virtual-key code, set-1 scan
 * code and extended flag that window.cpp packs into key messages. Runs of keys whose codes rise in
 * step are computed, the others are listed in a switch, and a key found in neither gets zeros. No
 * state is kept. TranslateKey in window.cpp may afterwards replace the virtual key with the
 * layout's letter or digit, but it keeps the scan code from here.
 */
#include "platform/window/keymap.h"

#include <SDL2/SDL_scancode.h>

#include "platform/window/window.h"

namespace platform::window {
namespace {

// The rows below fill this by position. Swapping vk and scan would still compile and silently
// exchange the two codes.
struct Entry {
  uint8_t vk, scan;
  bool extended;
};

// Accepts any int: a negative or unknown value fails every range test and ends in the default
// case.
Entry Lookup(int sc) {
  // Letters: SDL's A..Z scan codes are in alphabetical order, set 1 is not.
  static constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // One offset serves both codes: C is 2 after A, which gives 'C' (0x43) and kLetterScan[2], 0x2E.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    return {static_cast<uint8_t>('A' + (sc - SDL_SCANCODE_A)), kLetterScan[sc - SDL_SCANCODE_A], false};
  }
  // 0 is left to the switch because SDL places it after 9, while '0' comes before '1'. For 5 the
  // offset is 4, giving '5' and 0x06.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) {
    return {static_cast<uint8_t>('1' + (sc - SDL_SCANCODE_1)), static_cast<uint8_t>(0x02 + (sc - SDL_SCANCODE_1)),
            false};
  }
  // Stops at F10 (0x44): the scan codes of F11 and F12 jump to 0x57 and 0x58.
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
    return {static_cast<uint8_t>(VK_F1 + (sc - SDL_SCANCODE_F1)), static_cast<uint8_t>(0x3B + (sc - SDL_SCANCODE_F1)),
            false};
  }
  // Scan codes run from 0x64 to 0x6E here; F24 breaks the run with 0x76, so it has its own case.
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F23) {
    return {static_cast<uint8_t>(0x7C + (sc - SDL_SCANCODE_F13)), static_cast<uint8_t>(0x64 + (sc - SDL_SCANCODE_F13)),
            false};
  }
  switch (sc) {
    case SDL_SCANCODE_0: return {'0', 0x0B, false};
    case SDL_SCANCODE_RETURN: return {VK_RETURN, 0x1C, false};
    case SDL_SCANCODE_ESCAPE: return {VK_ESCAPE, 0x01, false};
    case SDL_SCANCODE_BACKSPACE: return {VK_BACK, 0x0E, false};
    case SDL_SCANCODE_TAB: return {VK_TAB, 0x0F, false};
    case SDL_SCANCODE_SPACE: return {VK_SPACE, 0x39, false};
    case SDL_SCANCODE_MINUS: return {VK_OEM_MINUS, 0x0C, false};
    case SDL_SCANCODE_EQUALS: return {VK_OEM_PLUS, 0x0D, false};
    case SDL_SCANCODE_LEFTBRACKET: return {VK_OEM_4, 0x1A, false};
    case SDL_SCANCODE_RIGHTBRACKET: return {VK_OEM_6, 0x1B, false};
    case SDL_SCANCODE_BACKSLASH: return {VK_OEM_5, 0x2B, false};
    // Same codes as the backslash key, so the receiver cannot tell the two apart.
    case SDL_SCANCODE_NONUSHASH: return {VK_OEM_5, 0x2B, false};
    case SDL_SCANCODE_SEMICOLON: return {VK_OEM_1, 0x27, false};
    case SDL_SCANCODE_APOSTROPHE: return {VK_OEM_7, 0x28, false};
    case SDL_SCANCODE_GRAVE: return {VK_OEM_3, 0x29, false};
    case SDL_SCANCODE_COMMA: return {VK_OEM_COMMA, 0x33, false};
    case SDL_SCANCODE_PERIOD: return {VK_OEM_PERIOD, 0x34, false};
    case SDL_SCANCODE_SLASH: return {VK_OEM_2, 0x35, false};
    case SDL_SCANCODE_CAPSLOCK: return {VK_CAPITAL, 0x3A, false};
    case SDL_SCANCODE_F11: return {0x7A, 0x57, false};
    case SDL_SCANCODE_F12: return {0x7B, 0x58, false};
    case SDL_SCANCODE_F24: return {0x87, 0x76, false};
    case SDL_SCANCODE_PRINTSCREEN: return {VK_SNAPSHOT, 0x37, true};
    case SDL_SCANCODE_SCROLLLOCK: return {VK_SCROLL, 0x46, false};
    case SDL_SCANCODE_PAUSE: return {VK_PAUSE, 0x45, false};
    // The navigation keys share scan codes with the keypad: Home and keypad 7 are both 0x47, and
    // the extended flag separates them.
    case SDL_SCANCODE_INSERT: return {VK_INSERT, 0x52, true};
    case SDL_SCANCODE_HOME: return {VK_HOME, 0x47, true};
    case SDL_SCANCODE_PAGEUP: return {VK_PRIOR, 0x49, true};
    case SDL_SCANCODE_DELETE: return {VK_DELETE, 0x53, true};
    case SDL_SCANCODE_END: return {VK_END, 0x4F, true};
    case SDL_SCANCODE_PAGEDOWN: return {VK_NEXT, 0x51, true};
    case SDL_SCANCODE_RIGHT: return {VK_RIGHT, 0x4D, true};
    case SDL_SCANCODE_LEFT: return {VK_LEFT, 0x4B, true};
    case SDL_SCANCODE_DOWN: return {VK_DOWN, 0x50, true};
    case SDL_SCANCODE_UP: return {VK_UP, 0x48, true};
    // Pause has 0x45 too, without the extended flag.
    case SDL_SCANCODE_NUMLOCKCLEAR: return {VK_NUMLOCK, 0x45, true};
    case SDL_SCANCODE_KP_DIVIDE: return {VK_DIVIDE, 0x35, true};
    case SDL_SCANCODE_KP_MULTIPLY: return {VK_MULTIPLY, 0x37, false};
    case SDL_SCANCODE_KP_MINUS: return {VK_SUBTRACT, 0x4A, false};
    case SDL_SCANCODE_KP_PLUS: return {VK_ADD, 0x4E, false};
    // Differs from the main Return key in the extended flag alone.
    case SDL_SCANCODE_KP_ENTER: return {VK_RETURN, 0x1C, true};
    // Num Lock is not consulted, so the keypad digits give VK_NUMPAD codes whatever its state.
    case SDL_SCANCODE_KP_1: return {VK_NUMPAD0 + 1, 0x4F, false};
    case SDL_SCANCODE_KP_2: return {VK_NUMPAD0 + 2, 0x50, false};
    case SDL_SCANCODE_KP_3: return {VK_NUMPAD0 + 3, 0x51, false};
    case SDL_SCANCODE_KP_4: return {VK_NUMPAD0 + 4, 0x4B, false};
    case SDL_SCANCODE_KP_5: return {VK_NUMPAD0 + 5, 0x4C, false};
    case SDL_SCANCODE_KP_6: return {VK_NUMPAD0 + 6, 0x4D, false};
    case SDL_SCANCODE_KP_7: return {VK_NUMPAD0 + 7, 0x47, false};
    case SDL_SCANCODE_KP_8: return {VK_NUMPAD0 + 8, 0x48, false};
    case SDL_SCANCODE_KP_9: return {VK_NUMPAD0 + 9, 0x49, false};
    case SDL_SCANCODE_KP_0: return {VK_NUMPAD0, 0x52, false};
    case SDL_SCANCODE_KP_PERIOD: return {VK_DECIMAL, 0x53, false};
    case SDL_SCANCODE_NONUSBACKSLASH: return {VK_OEM_102, 0x56, false};
    case SDL_SCANCODE_APPLICATION: return {VK_APPS, 0x5D, true};
    // Left and right Control, like left and right Alt, differ only in the extended flag; the two
    // Shifts differ only in scan code.
    case SDL_SCANCODE_LCTRL: return {VK_CONTROL, 0x1D, false};
    case SDL_SCANCODE_LSHIFT: return {VK_SHIFT, 0x2A, false};
    case SDL_SCANCODE_LALT: return {VK_MENU, 0x38, false};
    case SDL_SCANCODE_LGUI: return {VK_LWIN, 0x5B, true};
    case SDL_SCANCODE_RCTRL: return {VK_CONTROL, 0x1D, true};
    case SDL_SCANCODE_RSHIFT: return {VK_SHIFT, 0x36, false};
    case SDL_SCANCODE_RALT: return {VK_MENU, 0x38, true};
    case SDL_SCANCODE_RGUI: return {VK_RWIN, 0x5C, true};
    // TranslateKey drops a key whose virtual code is still 0 after its layout step.
    default: return {0, 0, false};
  }
}

}  // namespace

KeyCodes KeyCodesOfScancode(int sdlScancode) {
  const Entry e = Lookup(sdlScancode);
  return KeyCodes{e.vk, e.scan, e.extended};
}

}  // namespace platform::window
