// The settings dialog (resource 101): shows the settings, stores them on OK,
// and opens the maker's web page.
#pragma once

#include <cstdint>
#include <string>

#include "engine/calls/call_layer.h"
#include "saver/settings.h"

namespace saver {

inline constexpr int32_t kSettingsDialogResource = 101;

// Control numbers.
inline constexpr int32_t kOkButton = 1, kCancelButton = 2;
inline constexpr int32_t kGeometricGroupBox = 1023, kOrganicGroupBox = 1024, kDragonGroupBox = 1003,
                         kMiscGroupBox = 1025;
inline constexpr int32_t kMaximumDotsList = 1002, kOnSpaceList = 1007, kUnusedList = 1017;
inline constexpr int32_t kWebsiteButton = 1014;

// The dialog's template: caption, controls, numbers and texts.
const engine::dialog::DialogTemplate& SettingsDialogTemplate();

// The check boxes and the fields they show, in the dialog's order.
struct CheckBoxField {
  int32_t control;
  int32_t SaverSettingsData::*field;
};
inline constexpr int kCheckBoxCount = 27;
extern const CheckBoxField kCheckBoxFields[kCheckBoxCount];

// The settings record the dialog works on (the one SaverMain owns).
void SetDialogSettings(SaverSettingsData* settings);

intptr_t SettingsDialogProc(engine::dialog::Dialog* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// What the dialog returns when OK ended it but the settings could not be
// stored.
inline constexpr intptr_t kSettingsNotSaved = -3;

// Runs the dialog modally on settings, owned by owner when that is a window
// of this process. Returns the command that ended it (kOk, kCancel),
// kSettingsNotSaved, or -1 when no dialog could be shown.
intptr_t RunSettingsDialog(SaverSettingsData& settings, intptr_t owner);

void ShowPatternSelectionError();
void ShowColourSelectionError();
// The error boxes of a store that failed (naming the settings folder) and
// of a web page that could not be opened.
void ShowSaveError();
void ShowPageError(const std::string& address);

}  // namespace saver
