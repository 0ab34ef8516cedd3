#include "platform/dialog/dialog.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

#include "platform/dialog/dialog_library.h"
#include "platform/os/own_module.h"
#include "platform/os/text_encoding.h"
#include "platform/window/window.h"
#include "platform/window/window_shared.h"

namespace platform::dialog {

namespace {

bool g_recording = false;
std::vector<RecordedMessageBox> g_recorded;

const DialogModule* g_module = nullptr;

// The dialog module, loaded the first time a dialog or message box is
// shown; null when it cannot be loaded (nothing can be shown then). Dialogs
// and controls exist only once it is loaded.
const DialogModule* Module() {
  static const DialogModule* loaded = [] {
    g_module = static_cast<const DialogModule*>(platform::os::LoadOwnModule(
        kDialogModuleFile, kDialogModuleEntry, kDialogModuleVersion, os::TraceArea::kDialog));
    return g_module;
  }();
  return loaded;
}

std::string Utf8(std::string_view text) { return platform::os::Windows1252ToUtf8(text); }

// The X window behind a shown engine window of this process, or 0 when the
// handle names none (or the window is hidden, or does not live on X): a
// dialog kept above a hidden window could end up placed and stacked with
// something the user cannot see.
unsigned long OwnerXWindow(OwnerHandle owner) {
  if (owner == 0 || !platform::window::IsWindow(owner) || !platform::window::IsWindowVisible(owner)) return 0;
  SDL_Window* sdlWindow = platform::window::SdlWindowOf(owner);
  if (!sdlWindow) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdlWindow, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return static_cast<unsigned long>(info.info.x11.window);
#endif
  return 0;
}

}  // namespace

intptr_t RunDialog(const DialogTemplate& dialogTemplate, OwnerHandle owner, DialogProc proc, intptr_t parameter) {
  const DialogModule* module = Module();
  if (!module) {
    platform::os::ReportMissingModule(__func__);
    return -1;
  }
  DialogTemplate utf8 = dialogTemplate;
  utf8.caption = Utf8(utf8.caption);
  for (ControlTemplate& control : utf8.controls) control.text = Utf8(control.text);
  return module->runDialog(utf8, OwnerXWindow(owner), proc, parameter);
}

void EndDialog(Dialog* dialog, intptr_t result) {
  if (dialog) g_module->endDialog(dialog, result);
}

Control* GetDialogItem(Dialog* dialog, int32_t number) {
  return dialog ? g_module->getDialogItem(dialog, number) : nullptr;
}

void EnableControl(Control* control, bool enabled) {
  if (control) g_module->enableControl(control, enabled);
}

bool IsControlEnabled(const Control* control) { return control && g_module->isControlEnabled(control); }

uint32_t IsDialogButtonChecked(Dialog* dialog, int32_t number) {
  return dialog ? g_module->isDialogButtonChecked(dialog, number) : 0;
}

void CheckDialogButton(Dialog* dialog, int32_t number, uint32_t checked) {
  if (dialog) g_module->checkDialogButton(dialog, number, checked);
}

int32_t AddListEntry(Dialog* dialog, int32_t number, std::string_view text) {
  return dialog ? g_module->addListEntry(dialog, number, Utf8(text).c_str()) : kListError;
}

int32_t SetListSelection(Dialog* dialog, int32_t number, int32_t index) {
  return dialog ? g_module->setListSelection(dialog, number, index) : kListError;
}

int32_t GetListSelection(Dialog* dialog, int32_t number) {
  return dialog ? g_module->getListSelection(dialog, number) : kListError;
}

int32_t GetListCount(Dialog* dialog, int32_t number) {
  return dialog ? g_module->getListCount(dialog, number) : kListError;
}

int32_t ShowMessageBox(OwnerHandle owner, std::string_view text, std::string_view caption, uint32_t style) {
  if (g_recording) {
    g_recorded.push_back({std::string(text), std::string(caption), style, owner});
    return kOk;
  }
  const DialogModule* module = Module();
  if (!module) {
    platform::os::ReportMissingModule(__func__);
    return 0;
  }
  return module->showMessageBox(OwnerXWindow(owner), Utf8(text).c_str(), Utf8(caption).c_str(), style);
}

void RecordMessageBoxes(bool on) {
  g_recording = on;
  if (on) g_recorded.clear();
}

const std::vector<RecordedMessageBox>& RecordedMessageBoxes() { return g_recorded; }

Dialog* CurrentDialog() { return g_module ? g_module->currentDialog() : nullptr; }

}  // namespace platform::dialog
