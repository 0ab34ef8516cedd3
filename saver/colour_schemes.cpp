#include "saver/colour_schemes.h"

#include "engine/calls/call_layer.h"

namespace saver {

namespace {

// v * 255 / size in integers (rounding toward zero); 0 for an empty display
// instead of a division by zero.
int32_t Scale(int32_t v, int32_t size) {
  if (size == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(v) * 255 / size);
}

int32_t Quotient(int32_t v, int32_t size) { return size == 0 ? 0 : v / size; }

int32_t Shade() { return Draw(200) + 55; }

}  // namespace

bool ComputeSchemeInk(const SaverState& st, SchemeInk& ink) {
  const int32_t x = st.x, y = st.y, W = st.W, H = st.H;
  ink = {};
  switch (st.scheme) {
    case 1: ink.red = Scale(x, W), ink.green = Scale(y, H), ink.blue = 255; break;
    case 2:
      ink.blue = Draw(255);
      ink.green = Draw(255);
      ink.red = Draw(255);
      break;
    case 3: ink.solid = true; break;
    case 4: ink.green = Shade(); break;
    case 5: ink.red = Shade(); break;
    case 6: ink.blue = Shade(); break;
    case 7:
      ink.blue = Shade();
      ink.green = Shade();
      break;
    case 8:
      ink.blue = Shade();
      ink.red = Shade();
      break;
    case 9:
      ink.green = Shade();
      ink.red = Shade();
      break;
    case 10: ink.red = Scale(y, H), ink.green = Scale(H - y, H); break;
    case 11: ink.red = Scale(x, W), ink.green = 255, ink.blue = Scale(y, H); break;
    case 12: ink.red = 255, ink.green = Scale(x, W), ink.blue = Scale(y, H); break;
    case 13: {
      ink.red = Scale(x, W), ink.green = Scale(y, H);
      int64_t f = 1 - static_cast<int64_t>(Quotient(x, W)) - Quotient(y, H);
      ink.blue = static_cast<int32_t>(f * 255 * f);
      break;
    }
    case 14:
    case 15:
    case 16:
    case 17: {
      int32_t v = Shade();
      if (st.scheme == 14) ink.red = v, ink.green = v;
      if (st.scheme == 15) ink.red = v, ink.blue = v;
      if (st.scheme == 16) ink.green = v, ink.blue = v;
      if (st.scheme == 17) ink.red = v, ink.green = v / 2;
      break;
    }
    default: return false;
  }
  return true;
}

void StepColourScheme(const SaverState& st) {
  SchemeInk ink;
  if (!ComputeSchemeInk(st, ink)) return;
  uint32_t colour = ink.solid ? st.solidColour : engine::MakeColour(ink.red, ink.green, ink.blue);
  engine::SetInk(colour, engine::MakeColour(0, 0, 0));
}

}  // namespace saver
