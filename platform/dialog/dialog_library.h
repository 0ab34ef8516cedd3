// The dialog module's table (vantrel-dialog.so, built from
// platform/dialog/module): dialogs and message boxes over GTK 3, loaded the
// first time one is shown (platform/os/own_module.h). Each call is the one
// of dialog.h with the same name, but texts are UTF-8 and an owner is the X
// window of a shown engine window (0: none); the facade checks dialogs and
// controls for null before it calls.
#pragma once

#include <cstdint>

#include "platform/dialog/dialog.h"

namespace platform::dialog {

inline constexpr char kDialogModuleFile[] = "vantrel-dialog.so";
inline constexpr char kDialogModuleEntry[] = "vantrel_dialog_module";
inline constexpr uint32_t kDialogModuleVersion = 1;

struct DialogModule {
  uint32_t version;
  intptr_t (*runDialog)(const DialogTemplate& utf8Template, unsigned long owner, DialogProc proc, intptr_t parameter);
  void (*endDialog)(Dialog* dialog, intptr_t result);
  Control* (*getDialogItem)(Dialog* dialog, int32_t number);
  void (*enableControl)(Control* control, bool enabled);
  bool (*isControlEnabled)(const Control* control);
  uint32_t (*isDialogButtonChecked)(Dialog* dialog, int32_t number);
  void (*checkDialogButton)(Dialog* dialog, int32_t number, uint32_t checked);
  int32_t (*addListEntry)(Dialog* dialog, int32_t number, const char* utf8Text);
  int32_t (*setListSelection)(Dialog* dialog, int32_t number, int32_t index);
  int32_t (*getListSelection)(Dialog* dialog, int32_t number);
  int32_t (*getListCount)(Dialog* dialog, int32_t number);
  int32_t (*showMessageBox)(unsigned long owner, const char* utf8Text, const char* utf8Caption, uint32_t style);
  Dialog* (*currentDialog)();
};

}  // namespace platform::dialog
