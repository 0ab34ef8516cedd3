#include "saver/saver.h"

#include "engine/calls/call_layer.h"
#include "saver/command_line.h"
#include "saver/settings_dialog.h"

namespace saver {

int32_t SaverMain() {
  // Owned here for the whole run; the dialog and the loop work on it.
  static SaverSettingsData settings;
  engine::HideDisplayWindow();  // the engine's start-up showed it
  engine::Randomize(engine::GetTimer());
  // One read of the settings file for both readers.
  const engine::registry::Snapshot stored = engine::registry::ReadSnapshot(engine::registry::Root::CurrentUser);
  ReadWindowsSaverValues(settings, stored);
  ReadSaverSettings(settings, stored);
  // A hand-edited file may hold values the dialog never stores; the dialog
  // and the loop both work on the nearest ones it does.
  KeepSettingsAsTheDialogStores(settings);
  ParseSaverCommandLine();
  const int32_t mode = SaverModeSetting();
  const intptr_t parent = SaverParentWindow();
  int32_t exitCode = 0;
  if (mode == kModeChangePassword) ChangeSaverPassword(parent);
  if (mode == kModeSettings) {
    engine::HideDisplayWindow();
    // Settings OK could not store fail the program too, for whoever ran it.
    if (RunSettingsDialog(settings, parent) == kSettingsNotSaved) exitCode = 1;
  }
  if (mode == kModeRun) {
    engine::ShowDisplayWindow();
    RunSaverLoop(settings);
  }
  // Preview (mode 3) draws nothing: the engine window stays hidden.
  return exitCode;
}

void ChangeSaverPassword(intptr_t) {
  // The desktop has no screen-saver password provider to hand the change to.
  engine::DebugOutput("MPR.DLL not found: cannot change password.");
}

intptr_t LaunchPreviewTool() {
  // No preview tool exists here, so none can be started.
  engine::DebugOutput("Error creating scrprev process");
  return 0;
}

}  // namespace saver
