#include "saver/figures.h"

#include <cmath>
#include <cstring>

#include "engine/calls/call_layer.h"

// Notation kept throughout: integer operands are converted to double where
// they meet a double; "/" between two integers is integer division rounding
// toward zero; the sums and differences are formed in the order written.

namespace saver {

namespace {

RandomDraw g_draw = nullptr;

// Ends a map-based step: the point becomes the map's result.
void MapEnding(SaverState& st) {
  st.x = Trunc(st.U);
  st.y = Trunc(st.V);
}

double D(int32_t v) { return static_cast<double>(v); }

}  // namespace

void SetRandomDraw(RandomDraw draw) { g_draw = draw; }

int32_t Draw(int32_t n) { return g_draw ? g_draw(n) : engine::GetRandom(n); }

int32_t Trunc(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// ---- 1: Sierpinski Triangle -------------------------------------------------

void StartSierpinskiTriangle(SaverState& st) {
  FigureParameters& p = st.p;
  p.anchorX[0] = Trunc(0.05 * st.W), p.anchorY[0] = Trunc(0.95 * st.H);
  p.anchorX[1] = Trunc(0.95 * st.W), p.anchorY[1] = Trunc(0.95 * st.H);
  p.anchorX[2] = st.W / 2, p.anchorY[2] = Trunc(0.05 * st.H);
  st.x = p.anchorX[0];
  st.y = p.anchorY[0];
}

void StepSierpinskiTriangle(SaverState& st) {
  int32_t r = Draw(3);
  int32_t i = r == 1 ? 0 : r == 2 ? 1 : 2;  // r = 0 and r = 3 both take the third anchor
  st.x = (st.x + st.p.anchorX[i]) / 2;
  st.y = (st.y + st.p.anchorY[i]) / 2;
}

// ---- 2: Sierpinski Carpet ---------------------------------------------------

void StartSierpinskiCarpet(SaverState& st) {
  const int32_t W = st.W, H = st.H;
  const int32_t xs[8] = {Trunc(0.05 * W), Trunc(0.95 * W), Trunc(0.95 * W), Trunc(0.05 * W),
                         W / 2,           W / 2,           Trunc(0.05 * W), Trunc(0.95 * W)};
  const int32_t ys[8] = {Trunc(0.95 * H), Trunc(0.95 * H), Trunc(0.05 * H), Trunc(0.05 * H),
                         Trunc(0.95 * H), Trunc(0.05 * H), H / 2,           H / 2};
  memcpy(st.p.anchorX, xs, sizeof xs);
  memcpy(st.p.anchorY, ys, sizeof ys);
  st.x = xs[0];
  st.y = ys[0];
}

void StepSierpinskiCarpet(SaverState& st) {
  int32_t r = Draw(8);
  if (r < 1 || r > 8) return;  // r = 0: the point stays
  st.x = (st.x + 2 * st.p.anchorX[r - 1]) / 3;
  st.y = (st.y + 2 * st.p.anchorY[r - 1]) / 3;
}

// ---- 3 and 4: Koch Curve and Koch Rings ------------------------------------

namespace {

void StartKoch(SaverState& st) {
  st.x = st.W / 2;
  st.y = st.H / 2;
  st.p.left = 0;                    // A = (0, H2)
  st.p.right = Trunc(0.95 * st.W);  // B = (trunc (0.95 W), H2)
  st.p.d = 3.42;
}

// The four Koch maps, from the point after the shift of step 1.
void KochMap(SaverState& st, int32_t r) {
  const double d = st.p.d;
  const int32_t bx = st.p.right, H2 = st.H2;
  const int32_t p = st.x + st.y - H2;
  const int32_t q = -st.x + st.y - H2;
  switch (r) {
    case 1:
      st.U = D(st.x - 0) / d + 0;
      st.V = D(st.y - H2) / d + H2;
      break;
    case 2:
      st.U = D(st.x - bx) / d + bx;
      st.V = D(st.y - H2) / d + H2;
      break;
    case 3:
      st.U = 0.71 * p / d + D(bx - 0) / d + 0;
      st.V = 0.71 * q / d + H2;
      break;
    case 4:
      st.U = bx - (0.71 * p / d + D(bx) / d);
      st.V = 0.71 * q / d + H2;
      break;
    default: break;
  }
}

}  // namespace

void StartKochCurve(SaverState& st) { StartKoch(st); }

void StepKochCurve(SaverState& st) {
  st.x = Trunc(st.x - 0.025 * st.W);
  int32_t r = Draw(4);
  KochMap(st, r);  // r = 0: U, V stay
  st.x = Trunc(0.025 * st.W + st.U);
  st.y = Trunc(st.V);
}

void StartKochRings(SaverState& st) { StartKoch(st); }

void StepKochRings(SaverState& st) {
  st.x = Trunc(st.x - 0.025 * st.W);
  int32_t r = Draw(10);
  if (r >= 5) {  // 5..10 mirror the point vertically
    st.U = st.x;
    st.V = st.H - st.y;
  } else {
    KochMap(st, r);
  }
  st.x = Trunc(0.025 * st.W + st.U);
  st.y = Trunc(st.V);
}

// ---- 5: Tree -------------------------------------------------------------------

void StartTree(SaverState& st) {
  FigureParameters& p = st.p;
  st.x = st.W / 2;
  st.y = st.H / 2;
  // The integer quotients are always 0, but each draw still happens.
  p.a = 0.79 + Draw(20) / 100;
  p.b = 0.15 + Draw(20) / 60;
  p.c = 0.3 + Draw(20) / 60;
  p.e = Draw(6);
  p.s = engine::GetSquareRoot(static_cast<float>(1 - p.c * p.c));
}

void StepTree(SaverState& st) {
  const FigureParameters& p = st.p;
  const int32_t W = st.W, H = st.H, W2 = st.W2, H2 = st.H2;
  st.y = st.y - H / 3;
  int32_t r = Draw(4);
  const int32_t dx = st.x - W2, dy = st.y - H2;
  switch (r) {
    case 1:
      st.x = Trunc(dx * p.a + W2);
      st.y = Trunc(dy * p.a + H2 - H * p.b);
      break;
    case 2: {
      int32_t t = Draw(Trunc(H * p.b));
      int32_t u = Draw(Trunc(p.e));
      st.x = Trunc((W / 2 + u) - p.e / 2);
      st.y = H / 2 - t;
      break;
    }
    case 3: {
      int32_t x1 = Trunc(dx * p.s + dy * p.c + W2);
      int32_t y1 = Trunc(-p.c * (x1 - W2) + dy * p.s + H2);
      st.x = Trunc((x1 - W2) * p.a + W2);
      st.y = Trunc((y1 - H2) * p.a + H2 - H * p.b);
      break;
    }
    case 4: {
      int32_t x1 = Trunc(dx * p.s - dy * p.c + W2);
      int32_t y1 = Trunc((x1 - W2) * p.c + dy * p.s + H2);
      st.x = Trunc((x1 - W2) * p.a + W2);
      st.y = Trunc((y1 - H2) * p.a + H2 - H * p.b);
      break;
    }
    default: break;
  }
  st.y = st.y + H / 3;
}

// ---- 6 and 7: the ferns ---------------------------------------------------------

void StartFernLeaf(SaverState& st) {
  st.x = st.W / 2;
  st.y = Trunc(0.9 * st.H);
  st.p.s = st.H / 12;
}

namespace {

void StepFern(SaverState& st, bool second) {
  const double s = st.p.s, f = st.p.f;
  int32_t r = Draw(100);
  const int32_t xp = st.x - st.W / 2;
  const int32_t yp = Trunc(st.y - 0.9 * st.H);
  if (r == 1) {
    st.U = 0;
    st.V = 0.16 * yp;
  } else if (r == 0 || (r >= 2 && r <= 7)) {
    st.U = 0.2 * xp - 0.26 * yp;
    st.V = 0.23 * xp + 0.28 * yp - 1.6 * s;
  } else if (r >= 8 && r <= 14) {
    st.U = -0.15 * xp + 0.28 * yp;
    st.V = second ? 0.26 * xp + 0.24 * yp - 0.44 * s * f : 0.26 * xp + 0.24 * yp - 0.44 * s;
  } else if (r >= 15 && r <= 99) {
    if (second) {
      st.U = 0.85 * xp - 0.04 * yp;
      st.V = 0.04 * xp + 0.85 * yp - 1.6 * s;
    } else {
      st.U = 0.85 * xp + 0.04 * yp;
      st.V = -0.04 * xp + 0.85 * yp - 1.6 * s;
    }
  }  // r = 100: U, V stay
  st.x = Trunc(st.W / 2 + st.U);
  st.y = Trunc(0.9 * st.H + st.V);
}

}  // namespace

void StepFernLeaf(SaverState& st) { StepFern(st, false); }

void StartSecondFern(SaverState& st) {
  StartFernLeaf(st);
  st.p.f = 0.5 + Draw(20) / 20;  // 1.5 only for a draw of 20
}

void StepSecondFern(SaverState& st) { StepFern(st, true); }

// ---- 8: Maple Leaf -------------------------------------------------------------

void StartMapleLeaf(SaverState& st) {
  FigureParameters& p = st.p;
  st.x = st.W2;
  st.y = st.H2;
  p.anchorX[0] = st.W2, p.anchorY[0] = st.H2 / 2;
  p.anchorX[1] = st.W2 / 2, p.anchorY[1] = st.H2;
  p.anchorX[2] = 3 * st.W2 / 2, p.anchorY[2] = st.H2;
}

void StepMapleLeaf(SaverState& st) {
  const FigureParameters& p = st.p;
  const int32_t W2 = st.W2, H2 = st.H2;
  const int32_t dx = st.x - W2, dy = st.y - H2;
  int32_t r = Draw(75);
  if (r >= 0 && r <= 23) {
    st.U = 0.5 * (st.x - p.anchorX[0]) + p.anchorX[0];
    st.V = 0.5 * (st.y - p.anchorY[0]) + p.anchorY[0];
  } else if (r >= 24 && r <= 47) {
    st.U = 0.5 * (0.5 * dx + 0.86 * dy + W2 - p.anchorX[1]) + p.anchorX[1];
    st.V = 0.5 * (-0.86 * dx + 0.5 * dy + H2 - p.anchorY[1]) + p.anchorY[1];
  } else if (r >= 48 && r <= 72) {
    st.U = 0.5 * (0.5 * dx - 0.86 * dy + W2 - p.anchorX[2]) + p.anchorX[2];
    st.V = 0.5 * (0.86 * dx + 0.5 * dy + H2 - p.anchorY[2]) + p.anchorY[2];
  } else if (r == 74 || r == 75) {
    st.U = W2;
    st.V = 1.5 * H2 - Draw(H2);
  }  // r = 73: U, V stay
  MapEnding(st);
}

// ---- 9: Twisted Leaf ------------------------------------------------------------

void StartTwistedLeaf(SaverState& st) {
  st.x = st.W / 2;
  st.y = st.H / 2;
}

void StepTwistedLeaf(SaverState& st) {
  const int32_t dx = st.x - st.W2, dy = st.y - st.H2;
  int32_t r = Draw(2);
  if (r == 1) {
    st.U = 0.5 * st.x + 30;
    st.V = 0.5 * st.y + 30;
  } else if (r == 2) {
    st.U = 0.5 * (dx + dy) + 1.2 * st.W2;
    st.V = 0.5 * (-dx + dy) + 1.2 * st.H2;
  }
  MapEnding(st);
}

// ---- 10: Heighway ------------------------------------------------------------------

void StartHeighway(SaverState& st) {
  st.x = st.W / 2;
  st.y = st.H / 2;
  st.p.a = 0.7;
  st.p.b = 0.69;
}

void StepHeighway(SaverState& st) {
  const double a = st.p.a, b = st.p.b;
  const int32_t W = st.W, H = st.H, W2 = st.W2, H2 = st.H2;
  st.x = Trunc((st.x + W * a) / 2);
  st.y = Trunc((st.y + H * b) / 2);
  const int32_t dx = st.x - W2, dy = st.y - H2;
  int32_t r = Draw(2);
  if (r == 1) {
    st.U = 0.5 * (dx - dy) + W2;
    st.V = 0.5 * (dx + dy) + H2;
  } else if (r == 2) {
    st.U = 0.5 * (-dx - dy) + W2 + W2 / 2;
    st.V = 0.5 * (dx - dy) + H2;
  }
  st.x = Trunc(2 * st.U - W * a);
  st.y = Trunc(2 * st.V - H * b);
}

// ---- 11: Levy ------------------------------------------------------------------------

void StartLevy(SaverState& st) {
  st.x = st.W / 2;
  st.y = st.H / 2;
}

void StepLevy(SaverState& st) {
  const int32_t W2 = st.W2, H2 = st.H2;
  const int32_t dx = st.x - W2, dy = st.y - H2;
  int32_t r = Draw(2);
  if (r == 1) {
    st.U = 0.5 * (dx - dy) + W2 - 0.25 * W2;
    st.V = 0.5 * (dx + dy) + H2;
  } else if (r == 2) {
    st.U = 0.5 * (dx + dy) + W2 + 0.25 * W2;
    st.V = 0.5 * (-dx + dy) + H2;
  }
  MapEnding(st);
}

// ---- 12: Snake -----------------------------------------------------------------------

namespace {

// 4.2299999999999995: one unit in the last place below 4.23.
double SnakeDivisor() {
  const uint64_t bits = 0x4010EB851EB851EBull;
  double g;
  memcpy(&g, &bits, sizeof g);
  return g;
}

}  // namespace

void StartSnake(SaverState& st) {
  st.x = st.W2;
  st.y = st.H2;
  st.p.k = 1 / 2.82;
  st.p.s = st.W / SnakeDivisor();
}

void StepSnake(SaverState& st) {
  const double k = st.p.k, s = st.p.s;
  const int32_t W2 = st.W2, H2 = st.H2, x = st.x, y = st.y;
  const int32_t m = x + y - W2 - H2;
  const int32_t n = x - y - W2 + H2;
  int32_t r = Draw(3);
  if (r == 1) {
    st.U = k * m + W2;
    st.V = k * (-x + y) + H2;
  } else if (r == 2) {
    st.U = k * n + W2 + s;
    st.V = k * m + H2;
  } else if (r == 3) {
    st.U = k * n + W2 - s;
    st.V = k * m + H2;
  }
  MapEnding(st);
}

// ---- 13: Butterfly -----------------------------------------------------------------

void StartButterfly(SaverState& st) {
  FigureParameters& p = st.p;
  st.x = st.W / 2;
  st.y = st.H / 2;
  p.k = 0.5 + Draw(20) / 100;
  p.e = 10 + Draw(100) / 10;  // the angle: 10..20 degrees
  p.c = engine::GetCosine(static_cast<float>(p.e));
  p.s = engine::GetSine(static_cast<float>(p.e));
}

void StepButterfly(SaverState& st) {
  const double k = st.p.k, c = st.p.c, s = st.p.s;
  const int32_t W = st.W, H = st.H, W2 = st.W2, H2 = st.H2;
  const int32_t dx = st.x - W2, dy = st.y - H2;
  int32_t r = Draw(4);
  const double P = c * dx + W2 + s * dy;
  const double Q = -s * dx + H2 + c * dy;
  const double R = 0.5 * (dx + dy) + W2;
  const double T = 0.5 * (-dx + dy) + H2;
  switch (r) {
    case 1:
      st.U = k * P + 30;
      st.V = k * Q + 30;
      break;
    case 2:
      st.U = k * R + 30;
      st.V = H - k * T;
      break;
    case 3:
      st.U = W - k * P - 30;
      st.V = k * Q + 30;
      break;
    case 4:
      st.U = W - k * R - 30;
      st.V = H - k * T;
      break;
    default: break;
  }
  MapEnding(st);
}

// ---- Corner maps of 14 and 15 -------------------------------------------------------

namespace {

void CornerMap(SaverState& st, int32_t corner, double f) {
  const int32_t W = st.W, H = st.H, W2 = st.W2, H2 = st.H2;
  const int32_t dx = st.x - W2, dy = st.y - H2;
  switch (corner) {
    case 1:
      st.U = f * (0.5 * dx + 0.5 * dy + W2);
      st.V = f * (-0.5 * dx + 0.5 * dy + H2);
      break;
    case 2:
      st.U = W - f * (0.5 * dx + 0.5 * dy + W2);
      st.V = f * (-0.5 * dx + 0.5 * dy + H2);
      break;
    case 3:
      st.U = W - f * (-0.5 * dx - 0.5 * dy + W2);
      st.V = H - f * (0.5 * dx - 0.5 * dy + H2);
      break;
    case 4:
      st.U = f * (-0.5 * dx - 0.5 * dy + W2);
      st.V = H - f * (0.5 * dx - 0.5 * dy + H2);
      break;
    default: break;
  }
}

}  // namespace

// ---- 14: Four Corners ------------------------------------------------------------------

void StartFourCorners(SaverState& st) {
  st.x = st.W / 2;
  st.y = st.H / 2;
  st.p.a = 0.45 + Draw(20) / 40;
  st.p.b = 0.5 + Draw(30) / 90;
  Draw(20);  // a third draw whose value is not used
}

void StepFourCorners(SaverState& st) {
  const int32_t dx = st.x - st.W2, dy = st.y - st.H2;
  int32_t r = Draw(5);
  if (r >= 1 && r <= 4) {
    CornerMap(st, r, st.p.a);
  } else if (r == 5) {
    st.U = st.p.b * dx + st.W2;
    st.V = st.p.b * dy + st.H2;
  }
  MapEnding(st);
}

// ---- 15: Nonet ----------------------------------------------------------------------------

void StartNonet(SaverState& st) {
  st.x = st.W / 2;
  st.y = st.H / 2;
  st.p.a = 0.35 + Draw(20) / 40;
  st.p.b = 0.35 + Draw(30) / 90;
  st.p.c = 0.3 + Draw(20) / 40;
}

void StepNonet(SaverState& st) {
  const double b = st.p.b, c = st.p.c;
  const int32_t W = st.W, H = st.H, W2 = st.W2, H2 = st.H2, x = st.x, y = st.y;
  const int32_t dx = x - W2, dy = y - H2;
  int32_t r = Draw(9);
  switch (r) {
    case 1:
    case 2:
    case 3:
    case 4: CornerMap(st, r, st.p.a); break;
    case 5:
      st.U = b * dx + W2;
      st.V = b * dy + H2;
      break;
    case 6:
      st.U = c * dx + W2;
      st.V = c * y;
      break;
    case 7:
      st.U = c * dx + W2;
      st.V = H - c * (H - y);
      break;
    case 8:
      st.U = c * x;
      st.V = c * dy + H2;
      break;
    case 9:
      st.U = W - c * (W - x);
      st.V = c * dy + H2;
      break;
    default: break;
  }
  MapEnding(st);
}

// ---- 16: Starburst ----------------------------------------------------------------------

void StartStarburst(SaverState& st) {
  st.x = st.W / 2;
  st.y = st.H / 2;
  st.p.left = Trunc(0.05 * st.W);
  st.p.right = Trunc(0.95 * st.W);
  st.p.a = 0.45 + Draw(20) / 100;
  st.p.b = 0.45 + Draw(20) / 100;
}

void StepStarburst(SaverState& st) {
  const double a = st.p.a, b = st.p.b;
  const int32_t A = st.p.left, B = st.p.right, W2 = st.W2, H2 = st.H2, x = st.x;
  const int32_t dx = x - W2, dy = st.y - H2;
  int32_t r = Draw(4);
  switch (r) {
    case 1:
      st.U = b * (dx + dy) + W2;
      st.V = b * (-dx + dy) + H2;
      break;
    case 2:
      st.U = b * (dx - dy) + W2;
      st.V = b * (dx + dy) + H2;
      break;
    case 3:
      st.U = a * (x - A) + A;
      st.V = a * dy + H2;
      break;
    case 4:
      st.U = a * (x - B) + B;
      st.V = a * dy + H2;
      break;
    default: break;
  }
  MapEnding(st);
}

// ---- 17: Diamond ----------------------------------------------------------------------------

void StartDiamond(SaverState& st) {
  st.x = st.W / 2;
  st.y = st.H / 2;
  st.p.a = 0.4;
  st.p.b = 0.35;
}

void StepDiamond(SaverState& st) {
  const double a = st.p.a, b = st.p.b;
  const int32_t W = st.W, H = st.H, W2 = st.W2, H2 = st.H2, x = st.x, y = st.y;
  const int32_t dx = x - W2, dy = y - H2;
  int32_t r = Draw(6);
  switch (r) {
    case 1:
      st.U = a * dx + W2;
      st.V = a * (y - H) + H;
      break;
    case 2:
      st.U = b * (dx + dy) + W2;
      st.V = b * (-dx + dy) + H2;
      break;
    case 3:
      st.U = b * (dx - dy) + W2;
      st.V = b * (dx + dy) + H2;
      break;
    case 4:
      st.U = a * dx + W2;
      st.V = a * y;
      break;
    case 5:
      st.U = a * x;
      st.V = a * dy + H2;
      break;
    case 6:
      st.U = a * (x - W) + W;
      st.V = a * dy + H2;
      break;
    default: break;
  }
  MapEnding(st);
}

// ---- 18: Coral Burst -----------------------------------------------------------------------

void StartCoralBurst(SaverState& st) {
  st.x = st.W / 2;
  st.y = st.H / 2;
}

void StepCoralBurst(SaverState& st) {
  const int32_t W = st.W, H = st.H, W2 = st.W2, H2 = st.H2;
  const int32_t dx = st.x - W2, dy = st.y - H2;
  int32_t r = Draw(5);
  switch (r) {
    case 1:
      st.U = 0.5 * (0.5 * dx + 0.5 * dy + W2);
      st.V = 0.5 * (-0.5 * dx + 0.5 * dy + H2);
      break;
    case 2:
      st.U = W - 0.5 * (0.5 * dx - 0.5 * dy + W2);
      st.V = 0.5 * (0.5 * dx + 0.5 * dy + H2);
      break;
    case 3:
      st.U = W - 0.5 * (-0.5 * dx - 0.5 * dy + W2);
      st.V = H - 0.5 * (0.5 * dx - 0.5 * dy + H2);
      break;
    case 4:
      st.U = 0.5 * (-0.5 * dx + 0.5 * dy + W2);
      st.V = H - 0.5 * (-0.5 * dx - 0.5 * dy + H2);
      break;
    case 5:
      st.U = 0.5 * dx + W2;
      st.V = 0.5 * dy + H2;
      break;
    default: break;
  }
  MapEnding(st);
}

// ---- 19: Wreath -----------------------------------------------------------------------------

void StartWreath(SaverState& st) {
  st.x = st.W2;
  st.y = st.H2;
  st.p.k = 1 / 4.7;
  st.p.j = st.p.k * 1.41;
}

void StepWreath(SaverState& st) {
  const double k = st.p.k, j = st.p.j;
  const int32_t W2 = st.W2, H2 = st.H2, x = st.x, y = st.y;
  int32_t r = Draw(8);
  switch (r) {
    case 1:
      st.U = k * (x + y - H2) + W2;
      st.V = k * (-x + y - H2) + H2;
      break;
    case 2:
      st.U = k * (x - y + H2) + W2;
      st.V = k * (x + y - H2) + H2;
      break;
    case 3:
      st.U = k * (-x - y + H2) + W2;
      st.V = k * (x - y + H2) + H2;
      break;
    case 4:
      st.U = k * (-x + y - H2) + W2;
      st.V = k * (-x - y + H2) + H2;
      break;
    case 5:
      st.U = j * (y - H2) + W2;
      st.V = j * (-x) + H2;
      break;
    case 6:
      st.U = j * (-y + H2) + W2;
      st.V = j * x + H2;
      break;
    case 7:
      st.U = j * x + W2;
      st.V = j * (y - H2) + H2;
      break;
    case 8:
      st.U = -j * x + W2;
      st.V = j * (-y + H2) + H2;
      break;
    default: break;
  }
  MapEnding(st);
}

// ---- Dispatch ------------------------------------------------------------------------------

namespace {

struct FigureRoutines {
  void (*start)(SaverState&);
  void (*step)(SaverState&);
};

constexpr FigureRoutines kFigures[kFigureCount - 1] = {
    {StartSierpinskiTriangle, StepSierpinskiTriangle},
    {StartSierpinskiCarpet, StepSierpinskiCarpet},
    {StartKochCurve, StepKochCurve},
    {StartKochRings, StepKochRings},
    {StartTree, StepTree},
    {StartFernLeaf, StepFernLeaf},
    {StartSecondFern, StepSecondFern},
    {StartMapleLeaf, StepMapleLeaf},
    {StartTwistedLeaf, StepTwistedLeaf},
    {StartHeighway, StepHeighway},
    {StartLevy, StepLevy},
    {StartSnake, StepSnake},
    {StartButterfly, StepButterfly},
    {StartFourCorners, StepFourCorners},
    {StartNonet, StepNonet},
    {StartStarburst, StepStarburst},
    {StartDiamond, StepDiamond},
    {StartCoralBurst, StepCoralBurst},
    {StartWreath, StepWreath},
};

const FigureRoutines* Routines(int32_t figure) {
  return figure >= 1 && figure <= kFigureCount - 1 ? &kFigures[figure - 1] : nullptr;
}

}  // namespace

void StartFigure(SaverState& st) {
  if (const FigureRoutines* r = Routines(st.figure)) r->start(st);
}

void StepFigure(SaverState& st) {
  if (const FigureRoutines* r = Routines(st.figure)) r->step(st);
}

}  // namespace saver
