// The dialog module: dialogs and message boxes over GTK 3. Loaded by
// platform/dialog on first use; its texts arrive in UTF-8 and owners as X
// windows.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog/dialog_library.h"

namespace platform::dialog {

struct Control {
  Dialog* dialog = nullptr;
  int32_t number = kNoControlNumber;
  ControlKind kind = ControlKind::Button;
  GtkWidget* widget = nullptr;
  int32_t listCount = 0;
};

struct Dialog {
  GtkWidget* window = nullptr;
  DialogProc proc = nullptr;
  std::vector<std::unique_ptr<Control>> controls;
  GMainLoop* loop = nullptr;
  GdkWindow* ownerWindow = nullptr;  // foreign window of the owner, when there is one
  bool ended = false;
  intptr_t result = 0;
  // Non-zero while one of our own calls changes a control: such changes send
  // no command.
  int quiet = 0;
};

namespace {

std::vector<Dialog*> g_running;   // dialogs now running, innermost last
std::vector<GtkDialog*> g_boxes;  // message boxes now shown, innermost last

// GTK once per process; false when there is no display to show anything on.
bool StartGtk() {
  static int state = 0;  // 0 not tried, 1 running, 2 failed
  if (state == 0) state = gtk_init_check(nullptr, nullptr) ? 1 : 2;
  return state == 1;
}

// Keeps window above the owner's X window (0: none) when that lives on the
// same X display; otherwise the window stays unowned. Returns the owner's
// foreign window (the caller releases it), or null.
GdkWindow* SetOwner(GtkWidget* window, unsigned long xid) {
  if (xid == 0) return nullptr;
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(window);
  if (!GDK_IS_X11_DISPLAY(display)) return nullptr;
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(xid));
  if (!foreign) return nullptr;
  gtk_widget_realize(window);
  gdk_window_set_transient_for(gtk_widget_get_window(window), foreign);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  return foreign;
#else
  (void)window;
  return nullptr;
#endif
}

void SendCommand(Dialog* dialog, int32_t number, uint32_t notification, Control* control) {
  if (dialog->ended || !dialog->proc) return;
  uintptr_t wParam = (static_cast<uint32_t>(number) & 0xFFFFu) | (static_cast<uintptr_t>(notification & 0xFFFFu) << 16);
  dialog->proc(dialog, kCommand, wParam, reinterpret_cast<intptr_t>(control));
}

void OnClicked(GtkButton*, gpointer data) {
  auto* control = static_cast<Control*>(data);
  if (control->dialog->quiet) return;
  SendCommand(control->dialog, control->number, kButtonClicked, control);
}

void OnListChanged(GtkComboBox*, gpointer data) {
  auto* control = static_cast<Control*>(data);
  if (control->dialog->quiet) return;
  SendCommand(control->dialog, control->number, kListSelectionChanged, control);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  SendCommand(static_cast<Dialog*>(data), kCancel, kButtonClicked, nullptr);
  return TRUE;  // the procedure decides whether the dialog ends
}

Control* ControlOfWidget(Dialog* dialog, GtkWidget* widget) {
  for (auto& control : dialog->controls)
    if (control->widget == widget) return control.get();
  return nullptr;
}

bool IsPushButton(const Control* control) {
  return control && (control->kind == ControlKind::Button || control->kind == ControlKind::DefaultButton);
}

// Escape cancels and Return presses the default button, whichever control
// has the focus (a focused push button takes Return itself).
gboolean OnKeyPress(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* dialog = static_cast<Dialog*>(data);
  switch (event->keyval) {
    case GDK_KEY_Escape: SendCommand(dialog, kCancel, kButtonClicked, nullptr); return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
      Control* focused = ControlOfWidget(dialog, gtk_window_get_focus(GTK_WINDOW(window)));
      if (IsPushButton(focused)) return FALSE;
      for (auto& control : dialog->controls) {
        if (control->kind != ControlKind::DefaultButton) continue;
        if (gtk_widget_is_sensitive(control->widget))
          SendCommand(dialog, control->number, kButtonClicked, control.get());
        return TRUE;
      }
      SendCommand(dialog, kOk, kButtonClicked, nullptr);
      return TRUE;
    }
    default: return FALSE;
  }
}

GtkWidget* MakeWidget(const ControlTemplate& t) {
  const std::string& text = t.text;
  switch (t.kind) {
    case ControlKind::DefaultButton:
    case ControlKind::Button: return gtk_button_new_with_label(text.c_str());
    case ControlKind::CheckBox: return gtk_check_button_new_with_label(text.c_str());
    case ControlKind::DropDownList: return gtk_combo_box_text_new();
    case ControlKind::GroupBox: return gtk_frame_new(text.empty() ? nullptr : text.c_str());
  }
  return nullptr;
}

void AddControl(Dialog* dialog, GtkWidget* fixed, const ControlTemplate& t) {
  auto control = std::make_unique<Control>();
  control->dialog = dialog;
  control->number = t.number;
  control->kind = t.kind;
  control->widget = MakeWidget(t);
  GtkWidget* widget = control->widget;
  gtk_widget_set_name(widget, std::to_string(t.number).c_str());
  gtk_widget_set_size_request(widget, t.width, t.height);
  gtk_fixed_put(GTK_FIXED(fixed), widget, t.x, t.y);
  gtk_widget_set_sensitive(widget, t.enabled);
  if (!t.visible) gtk_widget_set_no_show_all(widget, TRUE);
  switch (t.kind) {
    case ControlKind::DefaultButton:
      gtk_widget_set_can_default(widget, TRUE);
      gtk_window_set_default(GTK_WINDOW(dialog->window), widget);
      [[fallthrough]];
    case ControlKind::Button:
    case ControlKind::CheckBox: g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), control.get()); break;
    case ControlKind::DropDownList:
      g_signal_connect(widget, "changed", G_CALLBACK(OnListChanged), control.get());
      break;
    case ControlKind::GroupBox: break;
  }
  dialog->controls.push_back(std::move(control));
}

void BuildWindow(Dialog* dialog, const DialogTemplate& t) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  dialog->window = window;
  gtk_window_set_title(GTK_WINDOW(window), t.caption.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, t.width, t.height);
  gtk_container_add(GTK_CONTAINER(window), fixed);
  // Group boxes first, so that the controls they frame lie above them.
  for (const auto& c : t.controls)
    if (c.kind == ControlKind::GroupBox) AddControl(dialog, fixed, c);
  for (const auto& c : t.controls)
    if (c.kind != ControlKind::GroupBox) AddControl(dialog, fixed, c);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), dialog);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), dialog);
}

// A request to end the program (SIGTERM, or SIGINT from a terminal) asks
// the program to close its windows; SDL, which catches both otherwise, turns
// them into a quit that nobody reads while a dialog runs. While dialogs or
// message boxes run the request reaches them instead: each box is closed as
// its close box closes it, then each dialog, innermost first, is sent
// Cancel as its close box sends it. The handlers before are put back
// afterwards.
class EndRequestWatch {
 public:
  EndRequestWatch() {
    for (size_t i = 0; i < kSignals.size(); ++i) {
      sigaction(kSignals[i], nullptr, &previous_[i]);
      sources_[i] = g_unix_signal_add(kSignals[i], OnEndRequest, nullptr);
    }
  }
  ~EndRequestWatch() {
    for (size_t i = 0; i < kSignals.size(); ++i) {
      if (sources_[i] != 0) g_source_remove(sources_[i]);
      sigaction(kSignals[i], &previous_[i], nullptr);
    }
  }
  EndRequestWatch(const EndRequestWatch&) = delete;
  EndRequestWatch& operator=(const EndRequestWatch&) = delete;

 private:
  static constexpr std::array<int, 2> kSignals = {SIGTERM, SIGINT};

  static gboolean OnEndRequest(gpointer) {
    const std::vector<GtkDialog*> boxes(g_boxes.rbegin(), g_boxes.rend());
    for (GtkDialog* box : boxes) gtk_dialog_response(box, GTK_RESPONSE_DELETE_EVENT);
    // A procedure may start or end dialogs as it answers.
    const std::vector<Dialog*> running(g_running.rbegin(), g_running.rend());
    for (Dialog* dialog : running) SendCommand(dialog, kCancel, kButtonClicked, nullptr);
    return G_SOURCE_CONTINUE;
  }

  std::array<struct sigaction, kSignals.size()> previous_{};
  std::array<guint, kSignals.size()> sources_{};
};

// The outermost dialog or message box watches for an end request for all.
std::unique_ptr<EndRequestWatch> WatchIfOutermost() {
  if (!g_running.empty() || !g_boxes.empty()) return nullptr;
  return std::make_unique<EndRequestWatch>();
}

void DrainEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace

// What the table holds: the calls of dialog.h, with texts in UTF-8 and
// owners as X windows.
namespace gtk {

intptr_t RunDialog(const DialogTemplate& dialogTemplate, unsigned long owner, DialogProc proc, intptr_t parameter) {
  if (!StartGtk()) return -1;
  Dialog dialog;
  dialog.proc = proc;
  BuildWindow(&dialog, dialogTemplate);
  dialog.ownerWindow = SetOwner(dialog.window, owner);
  const std::unique_ptr<EndRequestWatch> watch = WatchIfOutermost();
  g_running.push_back(&dialog);
  if (proc) proc(&dialog, kInitDialog, 0, parameter);
  if (!dialog.ended) {
    gtk_widget_show_all(dialog.window);
    dialog.loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(dialog.loop);
    g_main_loop_unref(dialog.loop);
    dialog.loop = nullptr;
  }
  g_running.pop_back();
  gtk_widget_destroy(dialog.window);
  if (dialog.ownerWindow) g_object_unref(dialog.ownerWindow);
  DrainEvents();
  return dialog.result;
}

void EndDialog(Dialog* dialog, intptr_t result) {
  if (!dialog || dialog->ended) return;
  dialog->ended = true;
  dialog->result = result;
  if (dialog->loop) g_main_loop_quit(dialog->loop);
}

Control* GetDialogItem(Dialog* dialog, int32_t number) {
  if (!dialog) return nullptr;
  for (auto& control : dialog->controls)
    if (control->number == number) return control.get();
  return nullptr;
}

void EnableControl(Control* control, bool enabled) {
  if (control) gtk_widget_set_sensitive(control->widget, enabled);
}

bool IsControlEnabled(const Control* control) { return control && gtk_widget_get_sensitive(control->widget); }

uint32_t IsDialogButtonChecked(Dialog* dialog, int32_t number) {
  Control* control = gtk::GetDialogItem(dialog, number);
  if (!control || control->kind != ControlKind::CheckBox) return 0;
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control->widget)) ? 1 : 0;
}

void CheckDialogButton(Dialog* dialog, int32_t number, uint32_t checked) {
  Control* control = gtk::GetDialogItem(dialog, number);
  if (!control || control->kind != ControlKind::CheckBox) return;
  ++dialog->quiet;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control->widget), checked != 0);
  --dialog->quiet;
}

namespace {

Control* ListControl(Dialog* dialog, int32_t number) {
  Control* control = gtk::GetDialogItem(dialog, number);
  return control && control->kind == ControlKind::DropDownList ? control : nullptr;
}

}  // namespace

int32_t AddListEntry(Dialog* dialog, int32_t number, const char* text) {
  Control* control = ListControl(dialog, number);
  if (!control) return kListError;
  ++dialog->quiet;
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(control->widget), text);
  --dialog->quiet;
  return control->listCount++;
}

int32_t SetListSelection(Dialog* dialog, int32_t number, int32_t index) {
  Control* control = ListControl(dialog, number);
  if (!control) return kListError;
  bool inside = index >= 0 && index < control->listCount;
  ++dialog->quiet;
  gtk_combo_box_set_active(GTK_COMBO_BOX(control->widget), inside ? index : -1);
  --dialog->quiet;
  return inside ? index : kListError;
}

int32_t GetListSelection(Dialog* dialog, int32_t number) {
  Control* control = ListControl(dialog, number);
  if (!control) return kListError;
  int active = gtk_combo_box_get_active(GTK_COMBO_BOX(control->widget));
  return active < 0 ? kListError : active;
}

int32_t GetListCount(Dialog* dialog, int32_t number) {
  Control* control = ListControl(dialog, number);
  return control ? control->listCount : kListError;
}

int32_t ShowMessageBox(unsigned long owner, const char* text, const char* caption, uint32_t style) {
  if (!StartGtk()) return 0;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  switch (style & 0xF0u) {
    case kMessageBoxIconError: type = GTK_MESSAGE_ERROR; break;
    case kMessageBoxIconQuestion: type = GTK_MESSAGE_QUESTION; break;
    case kMessageBoxIconWarning: type = GTK_MESSAGE_WARNING; break;
    case kMessageBoxIconInformation: type = GTK_MESSAGE_INFO; break;
    default: break;
  }
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), caption);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  GdkWindow* ownerWindow = SetOwner(box, owner);
  {
    const std::unique_ptr<EndRequestWatch> watch = WatchIfOutermost();
    g_boxes.push_back(GTK_DIALOG(box));
    gtk_dialog_run(GTK_DIALOG(box));
    g_boxes.pop_back();
  }
  gtk_widget_destroy(box);
  if (ownerWindow) g_object_unref(ownerWindow);
  DrainEvents();
  return kOk;
}

Dialog* CurrentDialog() { return g_running.empty() ? nullptr : g_running.back(); }

}  // namespace gtk

namespace {

const DialogModule kModule = {
    .version = kDialogModuleVersion,
    .runDialog = gtk::RunDialog,
    .endDialog = gtk::EndDialog,
    .getDialogItem = gtk::GetDialogItem,
    .enableControl = gtk::EnableControl,
    .isControlEnabled = gtk::IsControlEnabled,
    .isDialogButtonChecked = gtk::IsDialogButtonChecked,
    .checkDialogButton = gtk::CheckDialogButton,
    .addListEntry = gtk::AddListEntry,
    .setListSelection = gtk::SetListSelection,
    .getListSelection = gtk::GetListSelection,
    .getListCount = gtk::GetListCount,
    .showMessageBox = gtk::ShowMessageBox,
    .currentDialog = gtk::CurrentDialog,
};

}  // namespace

}  // namespace platform::dialog

extern "C" __attribute__((visibility("default"))) const void* vantrel_dialog_module() {
  return &platform::dialog::kModule;
}
