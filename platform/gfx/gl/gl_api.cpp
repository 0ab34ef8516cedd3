/*
 * Fills a GlApi by asking SDL for each symbol in VANTREL_GL_FUNCTIONS; SDL needs a current GL
 * context, so one must exist before Load runs.
 */
#include "platform/gfx/gl/gl_api.h"

#include <SDL2/SDL.h>

namespace platform::gfx::detail {

bool GlApi::Load() {
  bool ok = true;
#define VANTREL_GL_LOAD(type, name, symbol)                               \
  name = reinterpret_cast<type>(SDL_GL_GetProcAddress(symbol));           \
  if (name == nullptr) ok = false;
  // A null result only clears ok and the loop of rows goes on, so after a failure the entry points
  // that were found are still set.
  VANTREL_GL_FUNCTIONS(VANTREL_GL_LOAD)
#undef VANTREL_GL_LOAD
  return ok;
}

}  // namespace platform::gfx::detail
