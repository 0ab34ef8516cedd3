// Driving GTK dialogs from inside their own modal loop: a script of steps
// run one per tick of the main loop, and look-ups of windows and of controls
// by their number (each control's widget name).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A step returns true when it is done (the script goes on with the next) and
// false to be tried again at the next tick.
using DialogStep = std::function<bool()>;

class DialogScript {
 public:
  // onTimeout runs once when the script has not finished after timeoutMs.
  explicit DialogScript(std::function<void()> onTimeout = {}, int timeoutMs = 20000);
  ~DialogScript();
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  void Add(DialogStep step) { steps_.push_back(std::move(step)); }
  // Starts ticking (every 20 ms) in the default main context.
  void Start();
  bool finished() const { return next_ >= steps_.size(); }
  bool timedOut() const { return timedOut_; }

 private:
  static gboolean Tick(gpointer self);
  std::vector<DialogStep> steps_;
  size_t next_ = 0;
  guint source_ = 0;
  gint64 deadline_ = 0;
  int timeoutMs_;
  bool timedOut_ = false;
  std::function<void()> onTimeout_;
};

// The first visible top-level window with exactly this title, or null.
GtkWidget* FindToplevel(const std::string& title);
// The widget under root (root included) whose name is name, or null.
GtkWidget* FindNamed(GtkWidget* root, const std::string& name);
// Every widget under root whose name is name.
std::vector<GtkWidget*> FindAllNamed(GtkWidget* root, const std::string& name);
// Control number of the window with this title, or null.
GtkWidget* FindControl(const std::string& title, int number);
// The text of a button's, check box's or frame's label ("" when none).
std::string LabelOf(GtkWidget* widget);
// The X window of a realised top-level window (0 when there is none).
unsigned long XWindowOf(GtkWidget* toplevel);
// A dialog step: once the message box with this caption is up, checks its
// text and kind and answers OK. False while no such box is shown.
bool AnswerMessageBox(const std::string& caption, const std::string& text, GtkMessageType type);
// Lets GTK handle what is pending.
void DrainGtk();

}  // namespace testsupport
