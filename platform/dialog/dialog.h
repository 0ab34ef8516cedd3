// Modal dialogs built from a template of numbered controls, driven by a
// dialog procedure that receives numbered messages, and message boxes.
//
// Backed by GTK 3, in a module of its own (vantrel-dialog.so beside the
// program) loaded the first time a dialog or message box is shown. A request
// to end the program (SIGTERM, SIGINT) while one is shown closes it as its
// close box does. A dialog runs modally on the calling thread until its
// procedure ends it. Every control's widget carries its control number as
// its widget name ("1005"); controls without a number (group boxes) are
// named "-1".
//
// Messages the procedure receives:
// - kInitDialog once, after every control exists and before the dialog is
//   shown (wParam 0, lParam the parameter given to RunDialog);
// - kCommand with wParam = control number | notification << 16 and lParam
//   the Control (null for Escape and the close box): a button or check box
//   clicked by the user (kButtonClicked), a drop-down list's selection
//   changed by the user (kListSelectionChanged), Return (the default
//   button's number, or the focused push button's), Escape and the window's
//   close box (kCancel, notification kButtonClicked).
// Changes made through the calls below (CheckDialogButton, the list calls)
// send no message.
//
// Text at this interface is 8-bit Windows-1252, as the engine keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dialog {

// ---- Message and result numbers ---------------------------------------------
inline constexpr uint32_t kInitDialog = 0x0110;
inline constexpr uint32_t kCommand = 0x0111;
inline constexpr uint32_t kButtonClicked = 0;         // notification of buttons and check boxes
inline constexpr uint32_t kListSelectionChanged = 1;  // notification of drop-down lists
inline constexpr int32_t kOk = 1;                     // command numbers of OK and Cancel
inline constexpr int32_t kCancel = 2;
inline constexpr int32_t kNoControlNumber = -1;
inline constexpr int32_t kListError = -1;  // no selection / bad index

/// The control number of a kCommand message's wParam.
constexpr uint32_t CommandNumber(uintptr_t wParam) { return static_cast<uint32_t>(wParam & 0xFFFF); }
/// The notification of a kCommand message's wParam (kButtonClicked,
/// kListSelectionChanged).
constexpr uint32_t CommandNotification(uintptr_t wParam) { return static_cast<uint32_t>((wParam >> 16) & 0xFFFF); }

// Message-box styles and results (the numbers callers know).
inline constexpr uint32_t kMessageBoxOk = 0x0;
inline constexpr uint32_t kMessageBoxIconError = 0x10;
inline constexpr uint32_t kMessageBoxIconQuestion = 0x20;
inline constexpr uint32_t kMessageBoxIconWarning = 0x30;
inline constexpr uint32_t kMessageBoxIconInformation = 0x40;

// ---- Templates ---------------------------------------------------------------
enum class ControlKind { DefaultButton, Button, CheckBox, DropDownList, GroupBox };

struct ControlTemplate {
  int32_t number = kNoControlNumber;
  ControlKind kind = ControlKind::Button;
  std::string text;
  // Position and size in pixels inside the dialog's client area.
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool visible = true;
  bool enabled = true;
};

struct DialogTemplate {
  std::string caption;
  int32_t width = 0, height = 0;  // client area in pixels
  std::vector<ControlTemplate> controls;
};

// ---- Running a dialog --------------------------------------------------------
struct Dialog;   // a running dialog
struct Control;  // one control of a running dialog

using DialogProc = intptr_t (*)(Dialog* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// A window of this process by its number: the engine's windows (platform
// window handles). 0 = none.
using OwnerHandle = intptr_t;

/// \addtogroup platform_services
/// Dialogs (`engine::dialog::`): a template of numbered controls shown
/// modally, driven by a dialog procedure that receives kInitDialog once
/// before the dialog shows and kCommand (wParam = control number |
/// notification << 16) for each button or check box the user clicks, each
/// drop-down selection the user changes, Return (the default button) and
/// Escape or the close box (kCancel). Changes made through the calls below
/// send no message. Text is 8-bit Windows-1252.
/// @{

/// Shows the dialog modally until its procedure calls EndDialog; returns the
/// result given there, or -1 when no dialog can be shown (no display, or the
/// dialog module cannot be loaded: then the engine records error 9701,
/// errors::kLibraryNotLoaded, and the dialog trace says why). The
/// dialog is kept above owner when that names a shown window of this
/// process; any other number opens it unowned.
intptr_t RunDialog(const DialogTemplate& dialogTemplate, OwnerHandle owner, DialogProc proc, intptr_t parameter);
/// Ends the running dialog: RunDialog returns result.
void EndDialog(Dialog* dialog, intptr_t result);
/// The control of that number, or null when the dialog has none.
Control* GetDialogItem(Dialog* dialog, int32_t number);
/// Lets the user use the control (true) or greys it out (false).
void EnableControl(Control* control, bool enabled);
/// Whether the control can be used.
bool IsControlEnabled(const Control* control);
/// 1 when check box number is checked, else 0.
uint32_t IsDialogButtonChecked(Dialog* dialog, int32_t number);
/// Checks (1) or clears (0) check box number.
void CheckDialogButton(Dialog* dialog, int32_t number, uint32_t checked);
/// Adds an entry to drop-down list number; returns the new entry's index
/// (from 0), or kListError for a control that is not a list.
int32_t AddListEntry(Dialog* dialog, int32_t number, std::string_view text);
/// Selects entry index of the list (kListError, and no selection, for an
/// index outside the list).
int32_t SetListSelection(Dialog* dialog, int32_t number, int32_t index);
/// The selected entry's index, or kListError when none is selected.
int32_t GetListSelection(Dialog* dialog, int32_t number);
/// The number of entries of the list (kListError for a control that is not
/// a list).
int32_t GetListCount(Dialog* dialog, int32_t number);

/// A modal message box with an OK button and the icon of style (the
/// kMessageBox numbers); owned like a dialog. Returns kOk, or 0 when none
/// can be shown (as RunDialog, with error 9701 when the dialog module cannot
/// be loaded).
int32_t ShowMessageBox(OwnerHandle owner, std::string_view text, std::string_view caption, uint32_t style);

/// @}

// ---- Testing -----------------------------------------------------------------
// While recording is on, ShowMessageBox shows nothing: it keeps the box's
// text, caption and style, counts it and returns kOk at once.
struct RecordedMessageBox {
  std::string text, caption;
  uint32_t style = 0;
  OwnerHandle owner = 0;
};
/// Switches message-box recording on or off (for tests: while on,
/// ShowMessageBox shows nothing, keeps the box and returns kOk at once).
void RecordMessageBoxes(bool on);
/// Boxes recorded since recording was last switched on, in order.
const std::vector<RecordedMessageBox>& RecordedMessageBoxes();
/// The innermost dialog now running (null when none), so that a test that
/// drives it can also end it.
Dialog* CurrentDialog();

}  // namespace platform::dialog
