// The fractal figures: per figure a start routine that places the point and
// fixes the figure's parameters, and a step routine that moves the point by
// one randomly chosen rule. The arithmetic (including where values are
// truncated to integers) gives each figure its look and is kept exactly.
#pragma once

#include <cstdint>

namespace saver {

inline constexpr int32_t kFigureCount = 20;  // figure numbers 1..20; 20 is no figure

// Parameters fixed by a figure's start routine; each figure uses a few.
struct FigureParameters {
  int32_t anchorX[8] = {}, anchorY[8] = {};  // anchor points (the maple leaf's P1..P3 too)
  int32_t left = 0, right = 0;               // Koch B.x (right); starburst A (left) and B (right)
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, k = 0, j = 0, s = 0;
};

// The saver's drawing state, shared by the loop, the figures and the colour
// schemes.
struct SaverState {
  int32_t W = 0, H = 0, W2 = 0, H2 = 0;  // display size and its centre
  int32_t x = 0, y = 0;                  // the dot to plot
  // What the map-based figures compute before storing the point. They keep
  // their values between steps and between figures: a rule that selects no
  // map leaves them, so the point becomes the last map's result again.
  double U = 0, V = 0;
  int32_t figure = 1;        // 1..20
  int32_t scheme = 1;        // 1..17
  int32_t colourBefore = 0;  // 1: the ink is set before the dot is plotted
  uint32_t solidColour = 0;
  int64_t dotCount = 0, dotLimit = 0;
  FigureParameters p;
};

// Where every random number of the saver comes from: GetRandom of the
// engine, unless a test put another source in place (null restores it).
using RandomDraw = int32_t (*)(int32_t n);
void SetRandomDraw(RandomDraw draw);
int32_t Draw(int32_t n);

// Double to int32, rounding toward zero (saturated; NaN gives 0).
int32_t Trunc(double value);

// Runs figure's start or step routine; numbers outside 1..19 do nothing.
void StartFigure(SaverState& s);
void StepFigure(SaverState& s);

// The routines one by one.
void StartSierpinskiTriangle(SaverState& s);  // 1
void StepSierpinskiTriangle(SaverState& s);
void StartSierpinskiCarpet(SaverState& s);  // 2
void StepSierpinskiCarpet(SaverState& s);
void StartKochCurve(SaverState& s);  // 3
void StepKochCurve(SaverState& s);
void StartKochRings(SaverState& s);  // 4
void StepKochRings(SaverState& s);
void StartTree(SaverState& s);  // 5
void StepTree(SaverState& s);
void StartFernLeaf(SaverState& s);  // 6
void StepFernLeaf(SaverState& s);
void StartSecondFern(SaverState& s);  // 7
void StepSecondFern(SaverState& s);
void StartMapleLeaf(SaverState& s);  // 8
void StepMapleLeaf(SaverState& s);
void StartTwistedLeaf(SaverState& s);  // 9
void StepTwistedLeaf(SaverState& s);
void StartHeighway(SaverState& s);  // 10
void StepHeighway(SaverState& s);
void StartLevy(SaverState& s);  // 11
void StepLevy(SaverState& s);
void StartSnake(SaverState& s);  // 12
void StepSnake(SaverState& s);
void StartButterfly(SaverState& s);  // 13
void StepButterfly(SaverState& s);
void StartFourCorners(SaverState& s);  // 14
void StepFourCorners(SaverState& s);
void StartNonet(SaverState& s);  // 15
void StepNonet(SaverState& s);
void StartStarburst(SaverState& s);  // 16
void StepStarburst(SaverState& s);
void StartDiamond(SaverState& s);  // 17
void StepDiamond(SaverState& s);
void StartCoralBurst(SaverState& s);  // 18
void StepCoralBurst(SaverState& s);
void StartWreath(SaverState& s);  // 19
void StepWreath(SaverState& s);

}  // namespace saver
