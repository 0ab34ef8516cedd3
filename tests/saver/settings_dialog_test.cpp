// The settings dialog on a real X server: its controls as the resource
// lists them, what OK and Cancel store, the group switches, the selection
// errors and the website button.
#include "saver/settings_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/trace.h"
#include "tests/saver/registry_folder.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/x_session.h"

namespace {

namespace dlg = platform::dialog;
using saver::SaverSettingsData;
using testsupport::AnswerMessageBox;
using testsupport::DialogScript;
using testsupport::FindControl;
using testsupport::FindToplevel;

// The dialog is found by this title at each lookup, so a title that differs makes Shown stay false
// and the scripts run into their time limit.
const char* const kCaption = "Vantrel Screen Saver Settings";
const char* const kKey = "Software\\OrvaneSoftwareVantrel";

// Looks the widget up afresh at each call, so no pointer is kept past the end of the dialog it
// belongs to. The helpers below pass the result straight to a GTK cast, so call them only while
// the dialog shows.
GtkWidget* Control(int number) { return FindControl(kCaption, number); }
bool Checked(int number) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Control(number))); }
// GTK reports the widget's own flag here, not that of its parents: greying only the frame around a
// group would not satisfy these tests.
bool Sensitive(int number) { return gtk_widget_get_sensitive(Control(number)); }
// Emits the clicked signal within this process, without an X event. The handler has run by the
// time this returns, so a click that opens a real message box blocks here until the box is
// answered.
void Click(int number) { gtk_button_clicked(GTK_BUTTON(Control(number))); }
// GTK emits toggled during this call if the state changes, so a group's handler has already greyed
// its members on return. Setting the state it already has emits nothing.
void SetChecked(int number, bool on) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Control(number)), on); }
// The index counts from 0; GTK gives -1 when no entry is selected.
int Selected(int number) { return gtk_combo_box_get_active(GTK_COMBO_BOX(Control(number))); }
void Select(int number, int index) { gtk_combo_box_set_active(GTK_COMBO_BOX(Control(number)), index); }

// Reads column 0 of the list's model from top to bottom. An empty list gives an empty vector,
// since there is then no first row to start from.
std::vector<std::string> Entries(int number) {
  std::vector<std::string> out;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(Control(number)));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
    gchar* text = nullptr;
    // GTK hands out a copy of the string, which has to be freed below; the -1 ends the list of
    // columns.
    gtk_tree_model_get(model, &it, 0, &text, -1);
    out.push_back(text ? text : "");
    g_free(text);
  }
  return out;
}

// The member boxes of the four pattern groups, whose own switches are 1023, 1024, 1003 and 1025 in
// this order. The numbers are not a plain range: the organics go from 1072 to 1075.
const std::vector<int> kGeometric = {1060, 1061, 1062, 1063};
const std::vector<int> kOrganic = {1070, 1071, 1072, 1075};
const std::vector<int> kDragon = {1080, 1081, 1082};
const std::vector<int> kMisc = {1090, 1091, 1092, 1093, 1094, 1095, 1096};
// The colours have no group switch; at least one of these five must stay ticked for OK to be
// accepted.
const std::vector<int> kColours = {1004, 1005, 1046, 1022, 1047};

// The tests share one X server, while settings, registry folder and message box recording are set
// up anew for each. A test queues steps in a DialogScript, and Run blocks in the dialog while
// those steps act on it from its event loop. A step that returns false is not done yet and is
// tried again.
class SettingsDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = std::make_unique<testsupport::XvfbDisplay>();
    ASSERT_TRUE(display_->ok());
    // GTK takes the display from the environment when it opens it, so this must come before the
    // first dialog.
    setenv("DISPLAY", display_->name().c_str(), 1);
  }
  static void TearDownTestSuite() { display_.reset(); }
  void SetUp() override {
    // An ASSERT in SetUpTestSuite leaves only that function. Checking again here makes a test
    // without a display fail before it touches GTK.
    ASSERT_TRUE(display_ && display_->ok());
    registry_ = std::make_unique<savertest::RegistryFolder>();
    // Recorded boxes are not shown, so a click that raises an error returns at once and the next
    // step can inspect Boxes().
    dlg::RecordMessageBoxes(true);
  }
  void TearDown() override {
    dlg::RecordMessageBoxes(false);
    registry_.reset();
  }

  // Runs the dialog on settings with the script; when the script has not
  // finished in time the dialog is ended with -2.
  intptr_t Run(DialogScript& script) {
    // Must come before the dialog call, which does not return until the dialog has ended; the
    // steps then run inside it.
    script.Start();
    intptr_t result = saver::RunSettingsDialog(settings_, 0);
    EXPECT_FALSE(script.timedOut());
    return result;
  }
  // Runs the dialog and, once it shows, clicks the controls in order.
  intptr_t RunClicking(std::vector<int> controls) {
    DialogScript script = MakeScript();
    // All clicks happen in one step, with no return to the event loop between them. The last
    // number has to be one that ends the dialog, as no later step does so.
    script.Add([controls] {
      if (!Shown()) return false;
      for (int number : controls) Click(number);
      return true;
    });
    return Run(script);
  }
  // On a time-out the current dialog is ended with -2, which is neither OK (1) nor Cancel (2), so
  // a stuck script cannot pass for a normal ending.
  static DialogScript MakeScript() {
    return DialogScript([] { dlg::EndDialog(dlg::CurrentDialog(), -2); });
  }
  static bool Shown() { return FindToplevel(kCaption) != nullptr; }
  static const std::vector<dlg::RecordedMessageBox>& Boxes() { return dlg::RecordedMessageBoxes(); }

  // Sends a real key through the X server, unlike Click, so focus and default button handling are
  // tested too. The key is captured by value because the step runs after this function has
  // returned.
  static testsupport::DialogStep TypeKey(std::string key) {
    return [key] {
      GtkWidget* window = FindToplevel(kCaption);
      unsigned long xid = testsupport::XWindowOf(window);
      // X refuses the focus to a window that is not yet viewable, so the step waits until the
      // dialog is mapped.
      if (!xid || !gtk_widget_get_mapped(window)) return false;
      if (testsupport::Xdotool(*display_, {"windowfocus", "--sync", std::to_string(xid)}) != 0) return false;
      return testsupport::Xdotool(*display_, {"key", key}) == 0;
    };
  }

  // Starts with the defaults: all boxes ticked and index 1 in both lists. The dialog writes to
  // this record, so tests read it again after Run.
  SaverSettingsData settings_;
  std::unique_ptr<savertest::RegistryFolder> registry_;
  // Static because the suite functions create and end it outside any one test.
  static std::unique_ptr<testsupport::XvfbDisplay> display_;
};
std::unique_ptr<testsupport::XvfbDisplay> SettingsDialogTest::display_;

TEST_F(SettingsDialogTest, ControlsAsTheResourceListsThem) {
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    struct Row {
      int number;
      const char* text;
      bool checkBox;
    } rows[] = {
        {1, "OK", false},
        {2, "Cancel", false},
        {1014, "Visit Official Website", false},
        {1023, "Enable Geometric Patterns", true},
        {1060, "Sierpinski Triangle", true},
        {1061, "Sierpinski Carpet", true},
        {1062, "Koch Curve", true},
        {1063, "Koch Rings", true},
        {1024, "Enable Organics", true},
        {1070, "Tree", true},
        {1071, "Fern Leaf", true},
        {1072, "Maple Leaf", true},
        {1075, "Twisted Leaf", true},
        {1003, "Enable Dragons", true},
        {1080, "Heighway", true},
        {1081, "Levy", true},
        {1082, "Snake", true},
        {1025, "Enable Misc.", true},
        {1090, "Butterfly", true},
        {1091, "Wreath", true},
        {1092, "Starburst", true},
        {1093, "Diamond", true},
        {1094, "Four Corners", true},
        {1095, "Nonet", true},
        {1096, "Coral Burst", true},
        {1004, "Solid Colour", true},
        {1005, "Multi-Colour", true},
        {1046, "Nature Colour", true},
        {1022, "Single Shades", true},
        {1047, "Multi Shades", true},
    };
    for (const Row& row : rows) {
      // A missing control is reported with its number and skipped, so the rest of the table is
      // still checked and no null reaches GTK.
      GtkWidget* w = Control(row.number);
      EXPECT_NE(w, nullptr) << row.number;
      if (!w) continue;
      EXPECT_EQ(testsupport::LabelOf(w), row.text) << row.number;
      EXPECT_EQ(GTK_IS_CHECK_BUTTON(w), row.checkBox) << row.number;
      // The three push buttons have no tick, and casting them to a toggle button would be invalid.
      if (row.checkBox) {
        EXPECT_TRUE(Checked(row.number)) << row.number;  // the defaults
      }
      EXPECT_TRUE(gtk_widget_get_visible(w));
    }
    // Being the default widget is what lets Return press OK from elsewhere in the dialog.
    EXPECT_TRUE(gtk_widget_has_default(Control(1)));
    EXPECT_EQ(Entries(1002),
              (std::vector<std::string>{"1000", "2000", "3000", "4000", "5000", "6000", "7000", "8000", "9000"}));
    // Lists are compared by index: 1 is the second entry, "2000" here and "Swap Pattern" in the
    // list below.
    EXPECT_EQ(Selected(1002), 1);
    EXPECT_EQ(Entries(1007), (std::vector<std::string>{"End Saver", "Swap Pattern"}));
    EXPECT_EQ(Selected(1007), 1);
    // The unused list is there, hidden and disabled.
    EXPECT_TRUE(GTK_IS_COMBO_BOX(Control(1017)));
    EXPECT_FALSE(gtk_widget_get_visible(Control(1017)));
    EXPECT_FALSE(gtk_widget_get_sensitive(Control(1017)));
    std::vector<std::string> groups;
    // The group frames share the name -1, so they are collected together; the comparison also
    // fixes their order.
    for (GtkWidget* frame : testsupport::FindAllNamed(FindToplevel(kCaption), "-1"))
      groups.push_back(testsupport::LabelOf(frame));
    EXPECT_EQ(groups, (std::vector<std::string>{"Geometric Patterns", "Organic Patterns", "Dragons", "Miscellaneous",
                                                "Maximum Dots", "Colours", "On <SPACE>"}));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(FindToplevel(kCaption))));
    Click(2);
    return true;
  });
  EXPECT_EQ(Run(script), 2);
}

TEST_F(SettingsDialogTest, InitShowsTheSettingsAndGreysDisabledGroups) {
  settings_.EnableDragons = 0;
  // A member switched off inside a disabled group: 1081 must show no tick and 1080 must keep its
  // own, although both are greyed.
  settings_.EnableLevy = 0;
  settings_.MultiColour = 0;
  // Index 5, which is the entry "6000", not a number of dots.
  settings_.MaximumDots = 5;
  settings_.OnSpace = 0;
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    EXPECT_FALSE(Checked(1003));
    for (int n : kDragon) EXPECT_FALSE(Sensitive(n)) << n;
    EXPECT_TRUE(Sensitive(1003));
    for (int n : kGeometric) EXPECT_TRUE(Sensitive(n)) << n;
    EXPECT_FALSE(Checked(1081));
    EXPECT_TRUE(Checked(1080));
    EXPECT_FALSE(Checked(1005));
    EXPECT_EQ(Selected(1002), 5);
    EXPECT_EQ(Selected(1007), 0);
    Click(2);
    return true;
  });
  EXPECT_EQ(Run(script), 2);
}

TEST_F(SettingsDialogTest, CancelStoresNothing) {
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    // Both edits differ from the defaults, so a Cancel that copied the controls back would show up
    // as EnableSierpSq 0 or MaximumDots 7.
    SetChecked(1061, false);
    Select(1002, 7);
    Click(2);
    return true;
  });
  EXPECT_EQ(Run(script), 2);
  EXPECT_FALSE(registry_->HasCurrentUserFile());
  EXPECT_EQ(settings_.EnableSierpSq, 1);
  EXPECT_EQ(settings_.MaximumDots, 1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SettingsDialogTest, OkStoresAllThirtyValuesInOrder) {
  // Starts at 1 to show that OK resets it: 0 is expected both in the registry and in the record
  // afterwards.
  settings_.RemoteDebugging = 1;
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    SetChecked(1061, false);
    SetChecked(1094, false);
    SetChecked(1022, false);
    Select(1002, 8);
    Select(1007, 0);
    Click(1);
    return true;
  });
  EXPECT_EQ(Run(script), 1);
  const std::vector<std::string> order = {
      "SolidColour",      "MultiColour",      "NatureColour",    "SingleShades", "MultiShades",     "EnableKochSnow",
      "EnableKochSym",    "EnableGeometrics", "EnableOrganics",  "EnableMisc",   "EnableDragons",   "EnableHeigh",
      "EnableLevy",       "EnableSnake",      "EnableTree",      "EnableFern",   "EnableTwistLeaf", "EnableMaple",
      "EnableSierpTri",   "EnableSierpSq",    "EnableButterfly", "EnableWreath", "EnableStarburst", "EnableDiamond",
      "EnableFourSquare", "EnableNonet",      "EnableCoral",     "MaximumDots",  "OnSpace",         "RemoteDebugging"};
  auto values = registry_->ValuesOf(kKey);
  // Stops the test on a wrong count, because the loop uses one index for both lists.
  ASSERT_EQ(values.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(values[i].name, order[i]);
    uint32_t expected = 1;
    // Apart from RemoteDebugging, these are the controls changed above: 1022 is SingleShades, 1061
    // EnableSierpSq, 1094 EnableFourSquare, and entry 0 of 1007 is OnSpace.
    if (order[i] == "SingleShades" || order[i] == "EnableSierpSq" || order[i] == "EnableFourSquare" ||
        order[i] == "OnSpace" || order[i] == "RemoteDebugging")
      expected = 0;
    // The list index is stored, so choosing "9000" gives 8.
    if (order[i] == "MaximumDots") expected = 8;
    EXPECT_EQ(values[i].dword, expected) << order[i];
  }
  EXPECT_EQ(settings_.MaximumDots, 8);
  EXPECT_EQ(settings_.EnableSierpSq, 0);
  EXPECT_EQ(settings_.RemoteDebugging, 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SettingsDialogTest, StoredIndexOutsideAListSelectsTheNearestEntry) {
  // The list has nine entries, so 12 becomes the last index, 8; the -3 below becomes 0. OK without
  // any edit then stores these corrected values.
  settings_.MaximumDots = 12;
  settings_.OnSpace = -3;
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    EXPECT_EQ(Selected(1002), 8);
    EXPECT_EQ(Selected(1007), 0);
    Click(1);
    return true;
  });
  EXPECT_EQ(Run(script), 1);
  EXPECT_EQ(settings_.MaximumDots, 8);
  EXPECT_EQ(settings_.OnSpace, 0);
  for (const auto& v : registry_->ValuesOf(kKey)) {
    if (v.name == "MaximumDots") {
      EXPECT_EQ(v.dword, 8u);
    }
    if (v.name == "OnSpace") {
      EXPECT_EQ(v.dword, 0u);
    }
  }
}

TEST_F(SettingsDialogTest, UntickingAGroupGreysItsMembersAtOnce) {
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    const std::pair<int, const std::vector<int>*> groups[] = {
        {1023, &kGeometric}, {1024, &kOrganic}, {1003, &kDragon}, {1025, &kMisc}};
    // All groups start ticked. Each is switched off and on again in turn, and the members of the
    // others must stay enabled meanwhile, which catches a handler that greys the wrong group.
    for (auto [group, members] : groups) {
      SetChecked(group, false);
      for (int n : *members) EXPECT_FALSE(Sensitive(n)) << n;
      for (auto [other, otherMembers] : groups) {
        if (other == group || !Checked(other)) continue;
        for (int n : *otherMembers) EXPECT_TRUE(Sensitive(n)) << n;
      }
      // Ticking the group again restores its members, so the next round starts with all four
      // groups on.
      SetChecked(group, true);
      for (int n : *members) EXPECT_TRUE(Sensitive(n)) << n;
    }
    SetChecked(1024, false);  // leave the organics off for OK
    Click(1);
    return true;
  });
  EXPECT_EQ(Run(script), 1);
  EXPECT_EQ(settings_.EnableOrganics, 0);
  EXPECT_EQ(settings_.EnableTree, 1);  // a greyed box keeps its tick
}

TEST_F(SettingsDialogTest, NoPatternGroupShowsThePatternErrorAndStaysOpen) {
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    // Only the group switches are cleared. The member boxes keep their ticks, which shows that a
    // ticked member in a disabled group does not count as a pattern.
    for (int group : {1023, 1024, 1003, 1025}) SetChecked(group, false);
    Click(1);
    return true;
  });
  script.Add([this] {
    EXPECT_TRUE(Shown());  // still open
    EXPECT_EQ(Boxes().size(), 1u);
    if (!Boxes().empty()) {
      EXPECT_EQ(Boxes()[0].caption, "Selection Error");
      EXPECT_EQ(Boxes()[0].text, "Minimum Selection of\nOne Pattern Required");
      EXPECT_EQ(Boxes()[0].style, dlg::kMessageBoxOk | dlg::kMessageBoxIconWarning);
      EXPECT_EQ(Boxes()[0].owner, 0);
    }
    // OK stored the settings before it checked them.
    EXPECT_EQ(registry_->ValuesOf(kKey).size(), 30u);
    // Cancel checks the stored fields too: still no group.
    Click(2);
    return true;
  });
  // The second box came from Cancel, which was refused as well. One group ticked again is enough
  // for OK to end the dialog, and the count of 2 after Run shows that this last OK raised no
  // further error.
  script.Add([] {
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Boxes().size(), 2u);
    SetChecked(1003, true);
    Click(1);
    return true;
  });
  EXPECT_EQ(Run(script), 1);
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(settings_.EnableDragons, 1);
  EXPECT_EQ(settings_.EnableGeometrics, 0);
}

TEST_F(SettingsDialogTest, NoColourShowsTheColourError) {
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    // The pattern groups stay on, so the colour check is the one that fails.
    for (int colour : kColours) SetChecked(colour, false);
    Click(1);
    return true;
  });
  script.Add([] {
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Boxes().size(), 1u);
    if (!Boxes().empty()) {
      EXPECT_EQ(Boxes()[0].caption, "Selection Error");
      EXPECT_EQ(Boxes()[0].text, "Minimum Selection of\nOne Colour Required");
      EXPECT_EQ(Boxes()[0].style, dlg::kMessageBoxOk | dlg::kMessageBoxIconWarning);
    }
    SetChecked(1046, true);
    Click(1);
    return true;
  });
  EXPECT_EQ(Run(script), 1);
  EXPECT_EQ(settings_.NatureColour, 1);
  EXPECT_EQ(settings_.SolidColour, 0);
}

TEST_F(SettingsDialogTest, TheErrorIsARealMessageBoxWhenNotRecorded) {
  // Undoes what SetUp switched on, so the error opens a window with an event loop of its own.
  dlg::RecordMessageBoxes(false);
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    for (int colour : kColours) SetChecked(colour, false);
    // OK blocks in the message box: click it from a source of its own, so
    // that the script's next steps run inside the box's loop.
    g_idle_add(
        [](gpointer) -> gboolean {
          // Returns only after the box has been answered; the source then removes itself, so OK is
          // clicked once.
          Click(1);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    return true;
  });
  script.Add([] {
    return AnswerMessageBox("Selection Error", "Minimum Selection of\nOne Colour Required", GTK_MESSAGE_WARNING);
  });
  script.Add([] {
    // Waits until the box is gone and the dialog is back, so that the second OK is not clicked
    // while the box is still up.
    if (FindToplevel("Selection Error") || !Shown()) return false;
    SetChecked(1004, true);
    Click(1);
    return true;
  });
  EXPECT_EQ(Run(script), 1);
}

TEST_F(SettingsDialogTest, ReturnIsOkAndEscapeIsCancel) {
  {
    DialogScript script = MakeScript();
    script.Add([] {
      if (!Shown()) return false;
      SetChecked(1070, false);
      // Puts the focus on a check box other than the one edited: Return has to reach the default
      // button and must not toggle this box.
      gtk_widget_grab_focus(Control(1071));
      return true;
    });
    script.Add(TypeKey("Return"));
    EXPECT_EQ(Run(script), 1);
    EXPECT_EQ(settings_.EnableTree, 0);
    EXPECT_EQ(settings_.EnableFern, 1);  // the focused box was not toggled
    EXPECT_EQ(registry_->ValuesOf(kKey).size(), 30u);
  }
  // Kept for comparison after the second run. That run ticks 1070 again, so if Escape stored
  // anything, the text would differ in EnableTree.
  std::string stored = registry_->CurrentUserText();
  {
    DialogScript script = MakeScript();
    script.Add([] {
      if (!Shown()) return false;
      SetChecked(1070, true);
      return true;
    });
    script.Add(TypeKey("Escape"));
    EXPECT_EQ(Run(script), 2);
    EXPECT_EQ(registry_->CurrentUserText(), stored);
  }
}

TEST_F(SettingsDialogTest, CloseBoxIsCancel) {
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    SetChecked(1080, false);
    // Asks for the close as the window manager's close button would, rather than destroying the
    // window, so the dialog can treat it as Cancel.
    gtk_window_close(GTK_WINDOW(FindToplevel(kCaption)));
    return true;
  });
  EXPECT_EQ(Run(script), 2);
  EXPECT_FALSE(registry_->HasCurrentUserFile());
}

// A stand-in for the desktop's opener on PATH: it writes its arguments, one
// a line, to a file; failing, it says so on both its outputs, as the real
// one does when no browser is found, and ends with exit code 3.
class FakeOpener {
 public:
  // Create it before the click that starts the opener: its bin folder goes to the front of PATH,
  // where a lookup of xdg-open finds it before an installed one. The destructor puts the old PATH
  // back.
  explicit FakeOpener(const std::string& folder, bool fails = false) : log_(folder + "/opened.txt") {
    std::string bin = folder + "/bin";
    std::filesystem::create_directories(bin);
    std::string script = bin + "/xdg-open";
    // The arguments go to a .tmp file that is then renamed, so a reader finds either no log or a
    // complete one, never half of it.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log_ << ".tmp'\nmv '"
                          << log_ << ".tmp' '" << log_ << "'\n"
                          << (fails ? "echo 'opener: www-browser: not found'\n"
                                      "echo \"opener: no method available for opening '$1'\" >&2\nexit 3\n"
                                    : "");
    chmod(script.c_str(), 0755);
    const char* path = getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", oldPath_.c_str(), 1); }
  // The arguments it was started with, once it ran.
  std::string Opened(int waitMs = 5000) const {
    // The opener is a separate process and may finish after the dialog has closed, so the log is
    // polled every 20 ms. With the default of 5000 that makes 250 tries before the empty string is
    // returned.
    for (int waited = 0; waited < waitMs; waited += 20) {
      std::ifstream in(log_);
      if (in) return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      g_usleep(20000);
    }
    return "";
  }

 private:
  std::string log_, oldPath_;
};

TEST_F(SettingsDialogTest, WebsiteButtonOpensThePageWithTheDesktopOpener) {
  FakeOpener opener(registry_->folder());
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    Click(1014);
    return true;
  });
  script.Add([] {
    EXPECT_TRUE(Shown());  // the dialog stays
    Click(2);
    return true;
  });
  EXPECT_EQ(Run(script), 2);
  // One line only: an address split into several arguments would give several lines.
  EXPECT_EQ(opener.Opened(), std::string(saver::kDefaultWebPageAddress) + "\n");
  EXPECT_TRUE(Boxes().empty());
}

// A global because the sink is installed as a plain function, which cannot capture the fixture.
std::vector<std::string> g_dialogTrace;
void CollectDialogTrace(platform::os::TraceArea area, std::string_view text) {
  if (area == platform::os::TraceArea::kDialog) g_dialogTrace.emplace_back(text);
}

// An opener that fails is reported in a message box; what it wrote goes to
// the dialog trace, never to the terminal.
TEST_F(SettingsDialogTest, WebsiteButtonWhoseOpenerFailsSaysSo) {
  FakeOpener opener(registry_->folder(), true);
  g_dialogTrace.clear();
  platform::os::SetTraceSink(CollectDialogTrace);
  platform::os::SetTraceAreas("dialog");
  // Google Test redirects the file descriptor itself, so text written by a child process that
  // inherits standard error is caught as well.
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunClicking({1014, 2}), 2);
  const std::string terminal = testing::internal::GetCapturedStderr();
  // Tracing is put back before the first ASSERT, which could otherwise leave the test early with
  // the sink still installed.
  platform::os::SetTraceAreas("");
  platform::os::SetTraceSink(nullptr);
  const std::string address(saver::kDefaultWebPageAddress);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Web Page Not Opened");
  EXPECT_EQ(Boxes()[0].text, "The web page could not be opened:\n" + address);
  EXPECT_EQ(Boxes()[0].style, dlg::kMessageBoxOk | dlg::kMessageBoxIconError);
  // The opener writes to both of its outputs, whose lines may arrive in either order; sorting
  // makes the comparison independent of that.
  std::sort(g_dialogTrace.begin(), g_dialogTrace.end());
  EXPECT_EQ(g_dialogTrace, (std::vector<std::string>{"opener: no method available for opening '" + address + "'",
                                                    "opener: www-browser: not found",
                                                    "xdg-open " + address + " failed: exit code 3"}));
  // Looks only for the opener's own prefix, since other text on standard error, such as a GTK
  // warning, is no concern here.
  EXPECT_EQ(terminal.find("opener:"), std::string::npos) << terminal;
}

// OK whose settings cannot be stored names the folder in a message box and
// ends the dialog with kSettingsNotSaved.
TEST_F(SettingsDialogTest, SettingsThatCannotBeStoredAreReportedWithTheirFolder) {
  // A folder below a plain file cannot be made, not even by root.
  std::ofstream(registry_->folder() + "/file") << "not a folder";
  const std::string folder = registry_->folder() + "/file/settings";
  setenv("ZORBO_REGISTRY_DIR", folder.c_str(), 1);
  DialogScript script = MakeScript();
  script.Add([] {
    if (!Shown()) return false;
    SetChecked(1070, false);
    Click(1);
    return true;
  });
  // The result differs from OK's usual 1, so the caller can tell that the dialog was accepted but
  // nothing was saved.
  EXPECT_EQ(Run(script), saver::kSettingsNotSaved);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Settings Not Saved");
  EXPECT_EQ(Boxes()[0].text, "The settings could not be saved in\n" + folder);
  EXPECT_EQ(settings_.EnableTree, 0);  // the dialog's record holds what OK read
}

TEST_F(SettingsDialogTest, WebsiteAddressComesFromTheSettingsAsOneArgument) {
  registry_->WriteCurrentUser(kKey, {"\"WebPageAddress\"=\"https://example.org/a b;$(id)\""});
  FakeOpener opener(registry_->folder());
  // The characters ?, & and $( ) have a meaning in a shell. Passed through one unquoted, the
  // address would be cut at & after x=1 and $(id) replaced by a command's output, so the exact
  // text in the log shows that it was handed over as it stands.
  registry_->WriteCurrentUser(kKey, {"\"WebPageAddress\"=\"https://example.org/page?x=1&y=$(id)\""});
  EXPECT_EQ(RunClicking({1014, 2}), 2);
  EXPECT_EQ(opener.Opened(), "https://example.org/page?x=1&y=$(id)\n");
}

}  // namespace
