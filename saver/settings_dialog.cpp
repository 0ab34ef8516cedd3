/*
 * Lays out the settings dialog, moves values between a SaverSettingsData record and the controls,
 * and shows the message boxes that go with it. RunSettingsDialog points g_settings at the caller's
 * record and runs the template with SettingsDialogProc, which reaches the record through that
 * pointer. The init message fills the controls from the record; OK reads them back into it and
 * then stores it. Control numbers tie the template, kGroups and kCheckBoxFields together, so the
 * three must agree.
 */
#include "saver/settings_dialog.h"

#include <algorithm>
#include <string>

namespace saver {

namespace dlg = engine::dialog;

namespace {

// Borrowed, not owned: the record must stay alive while it is set here. The pointer is shared by
// the whole program, so a second dialog run inside the first redirects both to its own record
// until it returns.
SaverSettingsData* g_settings = nullptr;

using dlg::ControlKind;

dlg::ControlTemplate Box(int32_t number, const char* text, int32_t x, int32_t y, int32_t width = 190) {
  return {number, ControlKind::CheckBox, text, x, y, width, 22, true, true};
}

// Frames can share kNoControlNumber because no code here looks one up. kGroups, not the position
// inside a frame, decides which boxes belong together.
dlg::ControlTemplate Group(const char* text, int32_t x, int32_t y, int32_t width, int32_t height) {
  return {dlg::kNoControlNumber, ControlKind::GroupBox, text, x, y, width, height, true, true};
}

dlg::DialogTemplate MakeTemplate() {
  dlg::DialogTemplate t;
  t.caption = "Vantrel Screen Saver Settings";
  t.width = 680;
  t.height = 424;
  auto& c = t.controls;
  // Left column: geometric and organic patterns.
  c.push_back(Group("Geometric Patterns", 10, 8, 224, 156));
  c.push_back(Box(1023, "Enable Geometric Patterns", 20, 30, 206));
  c.push_back(Box(1060, "Sierpinski Triangle", 40, 56, 170));
  c.push_back(Box(1061, "Sierpinski Carpet", 40, 80, 170));
  c.push_back(Box(1062, "Koch Curve", 40, 104, 170));
  c.push_back(Box(1063, "Koch Rings", 40, 128, 170));
  c.push_back(Group("Organic Patterns", 10, 172, 224, 156));
  c.push_back(Box(1024, "Enable Organics", 20, 194));
  c.push_back(Box(1070, "Tree", 40, 220, 170));
  c.push_back(Box(1071, "Fern Leaf", 40, 244, 170));
  c.push_back(Box(1072, "Maple Leaf", 40, 268, 170));
  c.push_back(Box(1075, "Twisted Leaf", 40, 292, 170));
  // Middle column: dragons and the rest.
  c.push_back(Group("Dragons", 244, 8, 210, 132));
  c.push_back(Box(1003, "Enable Dragons", 254, 30));
  c.push_back(Box(1080, "Heighway", 274, 56, 170));
  c.push_back(Box(1081, "Levy", 274, 80, 170));
  c.push_back(Box(1082, "Snake", 274, 104, 170));
  c.push_back(Group("Miscellaneous", 244, 148, 210, 228));
  c.push_back(Box(1025, "Enable Misc.", 254, 170));
  const char* misc[7] = {"Butterfly", "Wreath", "Starburst", "Diamond", "Four Corners", "Nonet", "Coral Burst"};
  // Numbers run on from 1090 and rows are 24 apart: i = 6 gives 1096 at y = 340, and its height of
  // 22 ends it at 362, inside the frame that ends at 376.
  for (int i = 0; i < 7; ++i) c.push_back(Box(1090 + i, misc[i], 274, 196 + 24 * i, 170));
  // Right column: dots, colours and Space.
  c.push_back(Group("Maximum Dots", 478, 8, 190, 64));
  // The list starts empty; InitDialog adds the entries.
  c.push_back({1002, ControlKind::DropDownList, "", 490, 30, 166, 30, true, true});
  c.push_back(Group("Colours", 478, 80, 190, 156));
  c.push_back(Box(1004, "Solid Colour", 490, 102, 170));
  c.push_back(Box(1005, "Multi-Colour", 490, 126, 170));
  c.push_back(Box(1046, "Nature Colour", 490, 150, 170));
  c.push_back(Box(1022, "Single Shades", 490, 174, 170));
  c.push_back(Box(1047, "Multi Shades", 490, 198, 170));
  c.push_back(Group("On <SPACE>", 478, 244, 190, 64));
  c.push_back({1007, ControlKind::DropDownList, "", 490, 266, 166, 30, true, true});
  // Nothing uses this list; it stays hidden and disabled.
  c.push_back({1017, ControlKind::DropDownList, "", 490, 316, 166, 30, false, false});
  // Buttons.
  c.push_back({1014, ControlKind::Button, "Visit Official Website", 10, 386, 224, 30, true, true});
  c.push_back({1, ControlKind::DefaultButton, "OK", 478, 386, 90, 30, true, true});
  c.push_back({2, ControlKind::Button, "Cancel", 578, 386, 90, 30, true, true});
  return t;
}

// Ties the check box that switches a group of patterns to its setting and to the boxes that can be
// used only while it is ticked. groupBox is the number of that check box, not of the frame.
// memberCount tells how many entries of members are real; the rest are zero and must not be looked
// up.
struct Group4 {
  int32_t groupBox;
  int32_t SaverSettingsData::*field;
  int32_t members[7];
  int memberCount;
};

const Group4 kGroups[4] = {
    {1023, &SaverSettingsData::EnableGeometrics, {1060, 1061, 1062, 1063}, 4},
    {1024, &SaverSettingsData::EnableOrganics, {1070, 1071, 1072, 1075}, 4},
    {1003, &SaverSettingsData::EnableDragons, {1080, 1081, 1082}, 3},
    {1025, &SaverSettingsData::EnableMisc, {1090, 1091, 1092, 1093, 1094, 1095, 1096}, 7},
};

// Changes only whether the boxes can be used, not their ticks. StoreDialog reads them either way,
// so the choices inside a switched-off group are stored too.
void EnableMembers(dlg::Dialog* dialog, const Group4& group, bool enabled) {
  for (int i = 0; i < group.memberCount; ++i) dlg::EnableControl(dlg::GetDialogItem(dialog, group.members[i]), enabled);
}

void InitDialog(dlg::Dialog* dialog, SaverSettingsData& s) {
  for (const Group4& group : kGroups) EnableMembers(dialog, group, s.*group.field != 0);
  // Index 0 is "1000", so a stored MaximumDots of 3 selects "4000". The entries must be in the
  // list before one is selected.
  for (int i = 1; i <= kMaximumDotsEntries; ++i) dlg::AddListEntry(dialog, kMaximumDotsList, std::to_string(i * 1000));
  // A stored index outside a list selects its nearest entry, so that OK
  // never stores "no selection".
  dlg::SetListSelection(dialog, kMaximumDotsList, std::clamp(s.MaximumDots, 0, kMaximumDotsEntries - 1));
  dlg::AddListEntry(dialog, kOnSpaceList, "End Saver");
  dlg::AddListEntry(dialog, kOnSpaceList, "Swap Pattern");
  dlg::SetListSelection(dialog, kOnSpaceList, std::clamp(s.OnSpace, 0, kOnSpaceEntries - 1));
  // Any non-zero value shows as ticked: a stored 5 comes back as 1 after OK.
  for (const CheckBoxField& box : kCheckBoxFields) dlg::CheckDialogButton(dialog, box.control, s.*box.field != 0);
}

// False when the settings could not be stored.
bool StoreDialog(dlg::Dialog* dialog, SaverSettingsData& s) {
  // The record is overwritten before the write is tried, so it keeps the new values even when
  // storing fails.
  s.MaximumDots = dlg::GetListSelection(dialog, kMaximumDotsList);
  s.OnSpace = dlg::GetListSelection(dialog, kOnSpaceList);
  for (const CheckBoxField& box : kCheckBoxFields)
    s.*box.field = dlg::IsDialogButtonChecked(dialog, box.control) == 1 ? 1 : 0;
  // No control shows this field, and WriteSaverSettings stores it as it stands, so it is cleared
  // here.
  s.RemoteDebugging = 0;
  return WriteSaverSettings(s);
}

void ShowError(const std::string& text, const char* caption) {
  dlg::ShowMessageBox(0, text, caption, dlg::kMessageBoxOk | dlg::kMessageBoxIconError);
}

}  // namespace

// InitDialog and StoreDialog both walk this table, so a box without a row would neither show its
// setting nor store it. kCheckBoxCount must match the number of rows: a leftover row would hold a
// null member pointer, which both loops would use.
const CheckBoxField kCheckBoxFields[kCheckBoxCount] = {
    {1023, &SaverSettingsData::EnableGeometrics}, {1060, &SaverSettingsData::EnableSierpTri},
    {1061, &SaverSettingsData::EnableSierpSq},    {1062, &SaverSettingsData::EnableKochSnow},
    {1063, &SaverSettingsData::EnableKochSym},    {1024, &SaverSettingsData::EnableOrganics},
    {1070, &SaverSettingsData::EnableTree},       {1071, &SaverSettingsData::EnableFern},
    {1072, &SaverSettingsData::EnableMaple},      {1075, &SaverSettingsData::EnableTwistLeaf},
    {1003, &SaverSettingsData::EnableDragons},    {1080, &SaverSettingsData::EnableHeigh},
    {1081, &SaverSettingsData::EnableLevy},       {1082, &SaverSettingsData::EnableSnake},
    {1025, &SaverSettingsData::EnableMisc},       {1090, &SaverSettingsData::EnableButterfly},
    {1091, &SaverSettingsData::EnableWreath},     {1092, &SaverSettingsData::EnableStarburst},
    {1093, &SaverSettingsData::EnableDiamond},    {1094, &SaverSettingsData::EnableFourSquare},
    {1095, &SaverSettingsData::EnableNonet},      {1096, &SaverSettingsData::EnableCoral},
    {1004, &SaverSettingsData::SolidColour},      {1005, &SaverSettingsData::MultiColour},
    {1046, &SaverSettingsData::NatureColour},     {1022, &SaverSettingsData::SingleShades},
    {1047, &SaverSettingsData::MultiShades},
};

// Built on the first call and kept until the program ends, so the reference stays valid.
const dlg::DialogTemplate& SettingsDialogTemplate() {
  static const dlg::DialogTemplate t = MakeTemplate();
  return t;
}

void SetDialogSettings(SaverSettingsData* settings) { g_settings = settings; }

// Returns 1 for the init message and 0 for everything else, commands included. Without a record it
// does nothing.
intptr_t SettingsDialogProc(dlg::Dialog* dialog, uint32_t message, uintptr_t wParam, intptr_t) {
  if (!g_settings) return 0;
  SaverSettingsData& s = *g_settings;
  if (message == dlg::kInitDialog) {
    InitDialog(dialog, s);
    return 1;
  }
  if (message != dlg::kCommand) return 0;
  // Any command may come from a group's box, so all four groups are brought up to date from the
  // ticks on screen, not from the record, which changes only on OK.
  for (const Group4& group : kGroups)
    EnableMembers(dialog, group, dlg::IsDialogButtonChecked(dialog, group.groupBox) == 1);
  const int32_t command = static_cast<int32_t>(dlg::CommandNumber(wParam));
  // OK stores before the check below, as it always has: settings without a
  // pattern or colour may be stored while the dialog stays open. Settings
  // that cannot be stored are lost when the dialog ends, so the user is told.
  bool stored = true;
  if (command == dlg::kOk) {
    stored = StoreDialog(dialog, s);
    if (!stored) ShowSaveError();
  }
  if (command == dlg::kOk || command == dlg::kCancel) {
    // The test reads the record: after OK that is what was just taken from the controls, on Cancel
    // what it held before. Only the four group switches count as patterns, and a missing pattern
    // is reported before a missing colour, so one box appears at a time.
    if (!s.EnableGeometrics && !s.EnableOrganics && !s.EnableDragons && !s.EnableMisc) {
      ShowPatternSelectionError();
    } else if (!s.SolidColour && !s.MultiColour && !s.NatureColour && !s.SingleShades && !s.MultiShades) {
      ShowColourSelectionError();
    } else {
      // Cancel leaves stored true, so kSettingsNotSaved can only follow a failed OK.
      dlg::EndDialog(dialog, stored ? command : kSettingsNotSaved);
    }
  }
  if (command == kWebsiteButton) {
    const std::string address = FindWebPageAddress();
    if (!engine::OpenWithDesktop(address)) ShowPageError(address);
  }
  return 0;
}

// The record is used in place, so after a successful OK the caller already has the new values and
// need not read them again.
intptr_t RunSettingsDialog(SaverSettingsData& settings, intptr_t owner) {
  SaverSettingsData* previous = g_settings;
  SetDialogSettings(&settings);
  intptr_t result = dlg::RunDialog(SettingsDialogTemplate(), owner, SettingsDialogProc, 0);
  // Puts back the earlier record, or null, so that no later message reaches the caller's settings
  // through a stale pointer.
  SetDialogSettings(previous);
  return result;
}

// Only informs: the dialog stays open because the procedure skips EndDialog on this path.
void ShowPatternSelectionError() {
  dlg::ShowMessageBox(0, "Minimum Selection of\nOne Pattern Required", "Selection Error",
                      dlg::kMessageBoxOk | dlg::kMessageBoxIconWarning);
}

void ShowSaveError() {
  // An empty folder name means there is no place to store anything, so the text gives that reason
  // instead of a path.
  const std::string folder = engine::registry::StoreFolder();
  ShowError(folder.empty() ? "The settings could not be saved:\nno home folder is known"
                           : "The settings could not be saved in\n" + folder,
            "Settings Not Saved");
}

void ShowPageError(const std::string& address) {
  ShowError("The web page could not be opened:\n" + address, "Web Page Not Opened");
}

void ShowColourSelectionError() {
  dlg::ShowMessageBox(0, "Minimum Selection of\nOne Colour Required", "Selection Error",
                      dlg::kMessageBoxOk | dlg::kMessageBoxIconWarning);
}

}  // namespace saver
