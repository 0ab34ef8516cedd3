// The keyboard codes the engine sees for an SDL key: the Windows virtual-key
// code and the set-1 scan code (the numbers DirectInput key constants use).
#pragma once

#include <cstdint>

namespace platform::window {

struct KeyCodes {
  uint8_t virtualKey = 0;  // VK_* (0: no code)
  uint8_t scanCode = 0;    // set-1 make code without the E0 prefix
  bool extended = false;   // the key sends the E0 prefix
};

// sdlScancode is an SDL_Scancode value. Shift, Control and Alt give the
// generic VK_SHIFT / VK_CONTROL / VK_MENU as the key messages carry them.
KeyCodes KeyCodesOfScancode(int sdlScancode);

}  // namespace platform::window
