// Dialogs and message boxes on a real X server (a private Xvfb), driven from
// inside their modal loop: controls found by their numbers, clicked and
// toggled through GTK, keys typed through xdotool.
#include "platform/dialog/dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/mapped_files.h"
#include "tests/support/x_session.h"

namespace {

namespace dlg = platform::dialog;
using testsupport::AnswerMessageBox;
using testsupport::DialogScript;
using testsupport::FindControl;
using testsupport::FindToplevel;

// The steps find the dialog's window and controls by this caption, so the template and the lookups
// have to share it. A lookup that gives null after a run shows that the window is gone.
const char* const kTitle = "Driver Test";

// The two flags that end each entry are visible, then enabled: Beta (true, false) shows but is
// greyed, and 40 (false, false) is hidden and disabled as well. Numbers 1 and 2 are the ones
// TestProc answers by ending the dialog.
dlg::DialogTemplate TestTemplate() {
  dlg::DialogTemplate t;
  t.caption = kTitle;
  t.width = 360;
  t.height = 220;
  using K = dlg::ControlKind;
  t.controls = {
      {dlg::kNoControlNumber, K::GroupBox, "Frame", 5, 5, 200, 120, true, true},
      {10, K::CheckBox, "Alpha", 15, 25, 150, 22, true, true},
      {11, K::CheckBox, "Beta", 15, 50, 150, 22, true, false},
      {20, K::DropDownList, "", 15, 80, 150, 28, true, true},
      {40, K::DropDownList, "", 15, 140, 150, 28, false, false},
      {30, K::Button, "Push", 220, 20, 120, 30, true, true},
      {1, K::DefaultButton, "OK", 160, 180, 90, 30, true, true},
      {2, K::Button, "Cancel", 260, 180, 90, 30, true, true},
  };
  return t;
}

// One call of TestProc as it arrived. Tests compare these records field by field with the commands
// they expect.
struct Message {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
std::vector<Message> g_messages;
bool g_endInInit = false;

// Records each message before acting on it, so a message that ends the dialog is still the last
// entry of g_messages. The init message comes first, which puts the first command at index 1.
intptr_t TestProc(dlg::Dialog* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_messages.push_back({message, wParam, lParam});
  if (message == dlg::kInitDialog) {
    for (const char* entry : {"a", "b", "c"}) dlg::AddListEntry(dialog, 20, entry);
    // Selects index 1, "b", so that a later change to index 0 or 2 is a real change of selection.
    dlg::SetListSelection(dialog, 20, 1);
    dlg::CheckDialogButton(dialog, 10, 1);  // sends nothing
    if (g_endInInit) dlg::EndDialog(dialog, 77);
    return 1;
  }
  if (message == dlg::kCommand) {
    uint32_t command = dlg::CommandNumber(wParam);
    // The result is ten times the command number: OK gives 10 and Cancel gives 20. That keeps an
    // end through the procedure apart from the values the scripts pass to EndDialog themselves,
    // such as 5, 3 or -2.
    if (command == 1 || command == 2) dlg::EndDialog(dialog, command * 10);
  }
  return 0;
}

// The control's address as a command message carries it in lParam. It asks for the current dialog,
// so it has to be called from a step while the dialog runs.
intptr_t ControlParam(int32_t number) {
  return reinterpret_cast<intptr_t>(dlg::GetDialogItem(dlg::CurrentDialog(), number));
}

// Packs a command as wParam carries it: the control number in the low 16 bits and the notification
// above them. Numbers must stay below 65536, or they would run into the notification.
uintptr_t Command(uint32_t number, uint32_t notification) { return number | (notification << 16); }

// Runs before any display exists in this process.
TEST(DialogWithoutDisplay, RunDialogAndMessageBoxFail) {
  // The statement runs in a child process, so clearing the display variables leaves this process
  // and the later tests alone. The child leaves through _exit with 0 when both calls fail in their
  // own way: -1 from the dialog and 0 from the message box.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        bool ok = dlg::RunDialog(TestTemplate(), 0, TestProc, 0) == -1 &&
                  dlg::ShowMessageBox(0, "text", "caption", dlg::kMessageBoxIconWarning) == 0;
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class DialogTest : public ::testing::Test {
 protected:
  // One X server serves the whole suite. The variables must be set before GTK or the window module
  // opens a display, because both read them then. If the server does not start, SetUp stops each
  // test on the same condition.
  static void SetUpTestSuite() {
    display_ = std::make_unique<testsupport::XvfbDisplay>();
    ASSERT_TRUE(display_->ok());
    setenv("DISPLAY", display_->name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  static void TearDownTestSuite() { display_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(display_ && display_->ok());
    g_messages.clear();
    g_endInInit = false;
  }

  // Runs the test dialog with the script; the script's end of last resort
  // ends the dialog with -2.
  intptr_t Run(DialogScript& script, intptr_t owner = 0) {
    // RunDialog blocks in its modal loop until the dialog ends, so the script has to be started
    // first; its steps then run inside that loop. The 1234 is the init parameter, which a test
    // looks for in lParam of the init message.
    script.Start();
    intptr_t result = dlg::RunDialog(TestTemplate(), owner, TestProc, 1234);
    EXPECT_FALSE(script.timedOut());
    return result;
  }
  // No test expects -2, so a dialog that had to be ended by force fails on its result as well as
  // on the timedOut check in Run.
  static DialogScript MakeScript() {
    return DialogScript([] { dlg::EndDialog(dlg::CurrentDialog(), -2); });
  }
  static int Xdotool(const std::vector<std::string>& arguments) { return testsupport::Xdotool(*display_, arguments); }

  // A step that focuses the dialog's X window and types key through XTEST.
  static testsupport::DialogStep TypeKey(std::string key) {
    // The key is captured by copy because the step runs long after TypeKey has returned. It
    // reports false while the window is missing or unmapped, so no key goes to a window that
    // cannot take it yet.
    return [key] {
      GtkWidget* window = FindToplevel(kTitle);
      unsigned long xid = testsupport::XWindowOf(window);
      if (!xid || !gtk_widget_get_mapped(window)) return false;
      // With --sync xdotool waits until the focus has moved; without it the key could be typed
      // while another window still had the focus.
      if (Xdotool({"windowfocus", "--sync", std::to_string(xid)}) != 0) return false;
      return Xdotool({"key", key}) == 0;
    };
  }

  static std::unique_ptr<testsupport::XvfbDisplay> display_;
};
std::unique_ptr<testsupport::XvfbDisplay> DialogTest::display_;

TEST_F(DialogTest, ControlsCarryTheirNumbersTextsAndStates) {
  DialogScript script = MakeScript();
  script.Add([] {
    GtkWidget* window = FindToplevel(kTitle);
    if (!window) return false;
    EXPECT_EQ(testsupport::LabelOf(FindControl(kTitle, 10)), "Alpha");
    EXPECT_EQ(testsupport::LabelOf(FindControl(kTitle, 30)), "Push");
    EXPECT_EQ(testsupport::LabelOf(FindControl(kTitle, 1)), "OK");
    EXPECT_EQ(testsupport::LabelOf(FindControl(kTitle, 2)), "Cancel");
    // The group box has no number of its own, so it is looked up by the widget name "-1" instead
    // of through FindControl.
    GtkWidget* frame = testsupport::FindNamed(window, "-1");
    EXPECT_NE(frame, nullptr);
    EXPECT_TRUE(GTK_IS_FRAME(frame));
    EXPECT_EQ(testsupport::LabelOf(frame), "Frame");
    EXPECT_TRUE(GTK_IS_CHECK_BUTTON(FindControl(kTitle, 10)));
    EXPECT_TRUE(GTK_IS_COMBO_BOX(FindControl(kTitle, 20)));
    // Set up by the procedure's init, silently.
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(FindControl(kTitle, 10))));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(FindControl(kTitle, 20))), 1);
    // Disabled and hidden controls of the template.
    EXPECT_FALSE(gtk_widget_get_sensitive(FindControl(kTitle, 11)));
    EXPECT_TRUE(gtk_widget_get_visible(FindControl(kTitle, 11)));
    EXPECT_FALSE(gtk_widget_get_visible(FindControl(kTitle, 40)));
    EXPECT_FALSE(gtk_widget_get_sensitive(FindControl(kTitle, 40)));
    EXPECT_TRUE(gtk_widget_has_default(FindControl(kTitle, 1)));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(window)));
    dlg::EndDialog(dlg::CurrentDialog(), 5);
    return true;
  });
  EXPECT_EQ(Run(script), 5);
  // Init alone was recorded, which shows that filling the list, selecting an entry and checking
  // the box in TestProc sent no commands.
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].message, dlg::kInitDialog);
  EXPECT_EQ(g_messages[0].lParam, 1234);
  EXPECT_EQ(FindToplevel(kTitle), nullptr);  // gone once it ended
}

TEST_F(DialogTest, UserActionsReachTheProcedureAsCommands) {
  // The steps add the command they expect right beside the action that causes it, and the whole
  // list is compared once the dialog has ended. The lParam values must be taken while the controls
  // still exist.
  std::vector<Message> expected;
  DialogScript script = MakeScript();
  script.Add([&] {
    if (!FindToplevel(kTitle)) return false;
    // Init left the box checked, so setting it to FALSE is a change and sends a click. The
    // gtk_button_clicked below toggles it back on, which gives a second command with the same
    // values.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FindControl(kTitle, 10)), FALSE);
    expected.push_back({dlg::kCommand, Command(10, dlg::kButtonClicked), ControlParam(10)});
    EXPECT_EQ(dlg::IsDialogButtonChecked(dlg::CurrentDialog(), 10), 0u);
    gtk_button_clicked(GTK_BUTTON(FindControl(kTitle, 10)));
    expected.push_back({dlg::kCommand, Command(10, dlg::kButtonClicked), ControlParam(10)});
    EXPECT_EQ(dlg::IsDialogButtonChecked(dlg::CurrentDialog(), 10), 1u);
    gtk_button_clicked(GTK_BUTTON(FindControl(kTitle, 30)));
    expected.push_back({dlg::kCommand, Command(30, dlg::kButtonClicked), ControlParam(30)});
    gtk_combo_box_set_active(GTK_COMBO_BOX(FindControl(kTitle, 20)), 2);
    expected.push_back({dlg::kCommand, Command(20, dlg::kListSelectionChanged), ControlParam(20)});
    EXPECT_EQ(dlg::GetListSelection(dlg::CurrentDialog(), 20), 2);
    // The dialog's own calls send nothing.
    dlg::CheckDialogButton(dlg::CurrentDialog(), 10, 0);
    dlg::SetListSelection(dlg::CurrentDialog(), 20, 0);
    return true;
  });
  // OK is pressed in a step of its own because it ends the dialog, with 1 * 10 = 10.
  script.Add([&] {
    gtk_button_clicked(GTK_BUTTON(FindControl(kTitle, 1)));
    expected.push_back({dlg::kCommand, Command(1, dlg::kButtonClicked), ControlParam(1)});
    return true;
  });
  EXPECT_EQ(Run(script), 10);
  // The extra entry is the init message, so command i is compared with g_messages[i + 1]. The size
  // check is fatal because the loop would read past the end of a shorter list.
  ASSERT_EQ(g_messages.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g_messages[i + 1].message, expected[i].message) << i;
    EXPECT_EQ(g_messages[i + 1].wParam, expected[i].wParam) << i;
    EXPECT_EQ(g_messages[i + 1].lParam, expected[i].lParam) << i;
  }
}

TEST_F(DialogTest, ReturnPressesTheDefaultButtonWhereverTheFocusIs) {
  DialogScript script = MakeScript();
  script.Add([] {
    GtkWidget* box = FindControl(kTitle, 10);
    if (!box) return false;
    // The focus goes to a control that Return could toggle. The result 10 then shows that Return
    // went to OK and not to the focused box.
    gtk_widget_grab_focus(box);
    return true;
  });
  script.Add(TypeKey("Return"));
  EXPECT_EQ(Run(script), 10);
  ASSERT_GE(g_messages.size(), 2u);
  EXPECT_EQ(g_messages.back().wParam, Command(1, dlg::kButtonClicked));
  // The check box that had the focus was not toggled by Return.
  for (const Message& m : g_messages) EXPECT_NE(dlg::CommandNumber(m.wParam), 10u);
}

TEST_F(DialogTest, ReturnOnAFocusedPushButtonPressesThatButton) {
  DialogScript script = MakeScript();
  script.Add([] {
    GtkWidget* cancel = FindControl(kTitle, 2);
    if (!cancel) return false;
    // A focused push button takes Return ahead of the default button: the result is 2 * 10 = 20,
    // not the 10 of OK.
    gtk_widget_grab_focus(cancel);
    return true;
  });
  script.Add(TypeKey("Return"));
  EXPECT_EQ(Run(script), 20);
  EXPECT_EQ(g_messages.back().wParam, Command(2, dlg::kButtonClicked));
}

TEST_F(DialogTest, EscapeCancels) {
  DialogScript script = MakeScript();
  script.Add(TypeKey("Escape"));
  EXPECT_EQ(Run(script), 20);
  EXPECT_EQ(g_messages.back().message, dlg::kCommand);
  EXPECT_EQ(g_messages.back().wParam, Command(dlg::kCancel, dlg::kButtonClicked));
  // No button was clicked, so there is no control to name and lParam is 0; a click on the Cancel
  // button would carry that control's address.
  EXPECT_EQ(g_messages.back().lParam, 0);
}

TEST_F(DialogTest, CloseBoxCancels) {
  DialogScript script = MakeScript();
  script.Add([] {
    GtkWidget* window = FindToplevel(kTitle);
    if (!window) return false;
    // Asks the window to close as its close box would. The request reaches TestProc as the Cancel
    // command, whose answer ends the dialog with 20.
    gtk_window_close(GTK_WINDOW(window));
    return true;
  });
  EXPECT_EQ(Run(script), 20);
  EXPECT_EQ(g_messages.back().wParam, Command(dlg::kCancel, dlg::kButtonClicked));
  EXPECT_EQ(g_messages.back().lParam, 0);
}

TEST_F(DialogTest, EnablingAndListsThroughTheDialogCalls) {
  DialogScript script = MakeScript();
  script.Add([] {
    dlg::Dialog* d = dlg::CurrentDialog();
    if (!d || !FindToplevel(kTitle)) return false;
    dlg::Control* beta = dlg::GetDialogItem(d, 11);
    EXPECT_NE(beta, nullptr);
    EXPECT_EQ(dlg::GetDialogItem(d, 99), nullptr);
    EXPECT_FALSE(dlg::IsControlEnabled(beta));
    dlg::EnableControl(beta, true);
    EXPECT_TRUE(dlg::IsControlEnabled(beta));
    EXPECT_TRUE(gtk_widget_get_sensitive(FindControl(kTitle, 11)));
    dlg::EnableControl(dlg::GetDialogItem(d, 10), false);
    EXPECT_FALSE(gtk_widget_get_sensitive(FindControl(kTitle, 10)));
    dlg::EnableControl(nullptr, true);  // no control: nothing happens
    EXPECT_EQ(dlg::GetListCount(d, 20), 3);
    // The result is the index of the new entry: init added three at 0 to 2, so "d" lands at 3 and
    // the selection of 3 on the next line is valid.
    EXPECT_EQ(dlg::AddListEntry(d, 20, "d"), 3);
    EXPECT_EQ(dlg::SetListSelection(d, 20, 3), 3);
    EXPECT_EQ(dlg::GetListSelection(d, 20), 3);
    // The last index is 3, so 4 is refused. The refusal also drops the selection that was there,
    // as the next check shows.
    EXPECT_EQ(dlg::SetListSelection(d, 20, 4), dlg::kListError);
    EXPECT_EQ(dlg::GetListSelection(d, 20), dlg::kListError);  // no selection now
    EXPECT_EQ(dlg::SetListSelection(d, 20, -1), dlg::kListError);
    EXPECT_EQ(dlg::AddListEntry(d, 10, "x"), dlg::kListError);  // not a list
    EXPECT_EQ(dlg::GetListSelection(d, 30), dlg::kListError);
    EXPECT_EQ(dlg::IsDialogButtonChecked(d, 20), 0u);  // not a check box
    dlg::CheckDialogButton(d, 11, 1);
    EXPECT_EQ(dlg::IsDialogButtonChecked(d, 11), 1u);
    dlg::EndDialog(d, 3);
    dlg::EndDialog(d, 4);  // the first end counts
    return true;
  });
  EXPECT_EQ(Run(script), 3);
  EXPECT_EQ(g_messages.size(), 1u);  // none of the calls sent a command
}

TEST_F(DialogTest, EndingInInitNeverShowsTheDialog) {
  // TestProc now ends the dialog with 77 while it handles init. The script has no steps and is
  // there for its end of last resort.
  g_endInInit = true;
  DialogScript script = MakeScript();
  EXPECT_EQ(Run(script), 77);
  EXPECT_EQ(FindToplevel(kTitle), nullptr);
}

TEST_F(DialogTest, MessageBoxShowsCaptionTextAndIcon) {
  DialogScript script;
  script.Add([] { return AnswerMessageBox("Box Caption", "First line\nsecond line", GTK_MESSAGE_WARNING); });
  script.Start();
  EXPECT_EQ(dlg::ShowMessageBox(0, "First line\nsecond line", "Box Caption",
                                dlg::kMessageBoxOk | dlg::kMessageBoxIconWarning),
            dlg::kOk);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(FindToplevel("Box Caption"), nullptr);
}

// A request to end the program (SIGTERM, or SIGINT from a terminal) closes
// a message box as its close box does, and reaches a dialog's procedure as
// Cancel; the program's own handlers are back afterwards.
TEST_F(DialogTest, AnEndRequestClosesMessageBoxesAndCancelsDialogs) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    DialogScript boxScript;
    // The signal is sent after the box is found on the display. Sent earlier, it could meet the
    // handlers the program had before the box opened instead of those of the box.
    boxScript.Add([signal] { return FindToplevel("Ends On Request") && kill(getpid(), signal) == 0; });
    boxScript.Start();
    EXPECT_EQ(dlg::ShowMessageBox(0, "text", "Ends On Request", dlg::kMessageBoxIconInformation), dlg::kOk);
    EXPECT_TRUE(boxScript.finished());
    EXPECT_EQ(FindToplevel("Ends On Request"), nullptr);

    DialogScript dialogScript = MakeScript();
    dialogScript.Add([signal] { return FindToplevel(kTitle) && kill(getpid(), signal) == 0; });
    EXPECT_EQ(Run(dialogScript), 20);  // Cancel
    EXPECT_TRUE(dialogScript.finished());

    struct sigaction after {};
    sigaction(signal, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
  }
  // Dialogs go through the dialog module, and that alone.
  EXPECT_EQ(testsupport::OwnModulesLoaded(), std::set<std::string>{"vantrel-dialog.so"});
}

TEST_F(DialogTest, RecordedMessageBoxesShowNothing) {
  dlg::RecordMessageBoxes(true);
  EXPECT_EQ(dlg::ShowMessageBox(0, "one", "First", dlg::kMessageBoxIconWarning), dlg::kOk);
  EXPECT_EQ(dlg::ShowMessageBox(7, "two", "Second", dlg::kMessageBoxIconError), dlg::kOk);
  ASSERT_EQ(dlg::RecordedMessageBoxes().size(), 2u);
  EXPECT_EQ(dlg::RecordedMessageBoxes()[0].caption, "First");
  EXPECT_EQ(dlg::RecordedMessageBoxes()[0].text, "one");
  EXPECT_EQ(dlg::RecordedMessageBoxes()[0].style, dlg::kMessageBoxIconWarning);
  EXPECT_EQ(dlg::RecordedMessageBoxes()[1].owner, 7);
  // The recording switch outlives the call, so it is turned off again for the tests that need real
  // boxes.
  dlg::RecordMessageBoxes(false);
  EXPECT_EQ(FindToplevel("First"), nullptr);
}

// The X window that WM_TRANSIENT_FOR of window names, or 0.
unsigned long TransientFor(GtkWidget* window) {
  std::string out;
  unsigned long xid = testsupport::XWindowOf(window);
  if (testsupport::RunCommand({"xprop", "-id", std::to_string(xid), "WM_TRANSIENT_FOR"}, {}, 10000, &out) != 0)
    return 0;
  // xprop prints the property as a window id after "# ", in hexadecimal with 0x, which stoul reads
  // in base 16. A window without the property gives a line with no "# ", and the result is 0.
  size_t hash = out.find("# ");
  return hash == std::string::npos ? 0 : std::stoul(out.substr(hash + 2), nullptr, 16);
}

TEST_F(DialogTest, OwnedByAWindowOfThisProcessOnly) {
  namespace win = platform::window;
  ASSERT_TRUE(win::Initialise());
  win::WindowDesc desc;
  desc.title = "Owner";
  desc.style = win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE;
  desc.width = 200, desc.height = 150;
  win::Handle owner = win::CreateWindow(desc);
  ASSERT_NE(owner, 0);
  // The owner's X window, once the X server has it.
  std::string found;
  // Messages are pumped between searches so that the window can finish appearing. The waits add up
  // to at most 100 * 50 ms = 5 s, beside the time the searches take.
  for (int tries = 0; tries < 100 && found.empty(); ++tries) {
    win::Message message;
    while (win::PeekMessage(&message)) win::DispatchMessage(message);
    testsupport::RunCommand({"xdotool", "search", "--name", "^Owner$"}, {display_->EnvironmentEntry()}, 10000, &found);
    if (found.empty()) g_usleep(50000);
  }
  ASSERT_FALSE(found.empty());
  const unsigned long ownerXid = std::stoul(found);

  desc.title = "Hidden";
  desc.style = win::WS_OVERLAPPEDWINDOW;
  win::Handle hidden = win::CreateWindow(desc);
  ASSERT_NE(hidden, 0);
  // Four owners: a visible window, a number that is no window of this process, none at all, and a
  // window that is not shown. The first alone may become the dialog's transient parent.
  for (intptr_t handle : {owner, owner + 1000, intptr_t{0}, hidden}) {
    // Starts at 1, which is neither 0 nor a likely window id, so a step that did not run cannot
    // pass for a dialog without an owner.
    unsigned long seen = 1;
    DialogScript script = MakeScript();
    script.Add([&] {
      GtkWidget* window = FindToplevel(kTitle);
      if (!window || !testsupport::XWindowOf(window)) return false;
      seen = TransientFor(window);
      dlg::EndDialog(dlg::CurrentDialog(), 1);
      return true;
    });
    EXPECT_EQ(Run(script, handle), 1);
    EXPECT_EQ(seen, handle == owner ? ownerXid : 0ul) << handle;
  }
  win::DestroyWindow(hidden);
  win::DestroyWindow(owner);
}

}  // namespace
