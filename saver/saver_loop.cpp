#include "saver/saver_loop.h"

#include "engine/calls/call_layer.h"
#include "saver/colour_schemes.h"
#include "saver/desktop_window.h"
#include "saver/figure_pick.h"
#include "saver/saver.h"

namespace saver {

SaverState& SaverDrawingState() {
  static SaverState state;
  return state;
}

void NewFigure(const SaverSettingsData& settings, SaverState& st) {
  engine::ClearScreen(engine::MakeColour(0, 0, 0));
  st.W = engine::GetDisplayWidth();
  st.H = engine::GetDisplayHeight();
  st.W2 = st.W / 2;
  st.H2 = st.H / 2;
  st.figure = PickFigure(settings);
  PickScheme(settings, st);
  int32_t blue = Draw(200) + 50;
  int32_t green = Draw(200) + 50;
  int32_t red = Draw(200) + 50;
  st.solidColour = engine::MakeColour(red, green, blue);
  engine::SetInk(engine::MakeColour(0, 0, 0), engine::MakeColour(0, 0, 0));
  st.dotCount = 0;
  StartFigure(st);
}

bool RunSaverPass(const SaverSettingsData& settings, SaverState& st) {
  if (!engine::CheckRunning()) return false;
  StepFigure(st);
  if (st.colourBefore == 1) StepColourScheme(st);
  engine::DrawDot(st.x, st.y);
  st.dotCount += 1;
  const bool figureComplete = st.dotCount > st.dotLimit;
  if (figureComplete && st.dotCount > 1) {
    // The figure is complete: the next starts at once, without the key
    // tests and without a frame for this pass.
    NewFigure(settings, st);
    return true;
  }
  // A figure of a single dot (a dot limit below one) still gets its key
  // tests and its frame, and the next figure starts after them: were every
  // pass to start a new figure at once, the saver would never read a key
  // nor show a dot, and nothing could end it.
  if (st.colourBefore == 0) StepColourScheme(st);
  // In the desktop's window the desktop's saver reads the user and ends us.
  if (!DrawingIntoDesktopWindow()) {
    if (engine::IsEscapeKeyPressed()) return false;
    if (engine::IsSpaceKeyPressed()) {
      if (settings.OnSpace == 0) return false;  // "End Saver"
      NewFigure(settings, st);                  // "Swap Pattern"
      return true;
    }
    if (engine::GetMouseMoveX() != 0 || engine::GetMouseMoveY() != 0 || engine::GetScanCode() != 0) return false;
  }
  engine::Sync();
  if (figureComplete) NewFigure(settings, st);
  return true;
}

void RunSaverLoop(SaverSettingsData& settings) {
  SaverState& st = SaverDrawingState();
  engine::EnableManualSync();
  engine::SetSyncRate(60);
  st.dotLimit = DotLimit(settings);
  engine::MaximiseDisplayWindow();
  engine::SetWindowLayout(0, 0, 0);
  engine::HideMouse();
  // Escape must not close the window by itself: the loop reads it through
  // the input module and ends.
  engine::DisableEscapeKey();
  NewFigure(settings, st);
  while (RunSaverPass(settings, st)) {
  }
}

}  // namespace saver
