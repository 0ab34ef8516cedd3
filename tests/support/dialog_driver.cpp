/*
 * Drives GTK dialogs from inside the main loop: a DialogScript runs its steps from a timer while
 * the dialog under test is open. The steps find windows by title and widgets by name, read their
 * labels or answer message boxes. All of it works on live GTK objects, so it belongs on the thread
 * that runs the loop.
 */
#include "tests/support/dialog_driver.h"

#include <gtest/gtest.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

// GTK, fontconfig and D-Bus keep allocations until the process ends. The
// tests' suppression file lists them, but not every runner passes it in
// LSAN_OPTIONS; every program that drives a dialog carries the list itself.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\n"
         "leak:libgio-2.0\nleak:libdbus\nleak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libX11\n"
         "leak:libxcb\nleak:libSDL2\nleak:libGLX\nleak:libEGL\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\n";
}

namespace testsupport {

DialogScript::DialogScript(std::function<void()> onTimeout, int timeoutMs)
    : timeoutMs_(timeoutMs), onTimeout_(std::move(onTimeout)) {}

DialogScript::~DialogScript() {
  if (source_) g_source_remove(source_);
}

void DialogScript::Start() {
  // The monotonic clock counts microseconds, hence the factor: 5000 ms become 5000000.
  deadline_ = g_get_monotonic_time() + static_cast<gint64>(timeoutMs_) * 1000;
  source_ = g_timeout_add(20, Tick, this);
}

gboolean DialogScript::Tick(gpointer data) {
  auto* self = static_cast<DialogScript*>(data);
  if (self->finished()) {
    // Returning G_SOURCE_REMOVE destroys the timer, so its id is cleared or the destructor would
    // remove a source that is gone.
    self->source_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (g_get_monotonic_time() > self->deadline_) {
    self->timedOut_ = true;
    self->source_ = 0;
    if (self->onTimeout_) self->onTimeout_();
    return G_SOURCE_REMOVE;
  }
  // A step that returns false is tried again at the next tick, 20 ms later; one that returns true
  // makes way for the next. At most one step runs per tick.
  if (self->steps_[self->next_]()) ++self->next_;
  return G_SOURCE_CONTINUE;
}

GtkWidget* FindToplevel(const std::string& title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    const char* t = gtk_window_get_title(window);
    if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(window))) found = GTK_WIDGET(window);
  }
  // Only the list is freed; the windows in it still belong to GTK.
  g_list_free(windows);
  return found;
}

namespace {

// Adds a parent before its children, so FindNamed returns the outermost match on a branch. A
// widget without a name of its own answers with its type's name.
void Collect(GtkWidget* widget, const std::string& name, std::vector<GtkWidget*>& out) {
  if (name == gtk_widget_get_name(widget)) out.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) Collect(GTK_WIDGET(c->data), name, out);
    g_list_free(children);
  }
}

}  // namespace

std::vector<GtkWidget*> FindAllNamed(GtkWidget* root, const std::string& name) {
  std::vector<GtkWidget*> out;
  if (root) Collect(root, name, out);
  return out;
}

GtkWidget* FindNamed(GtkWidget* root, const std::string& name) {
  auto all = FindAllNamed(root, name);
  return all.empty() ? nullptr : all.front();
}

GtkWidget* FindControl(const std::string& title, int number) {
  // Controls carry their number as widget name, 12 as "12". With no such window the null passes
  // through and the result is null.
  return FindNamed(FindToplevel(title), std::to_string(number));
}

std::string LabelOf(GtkWidget* widget) {
  if (!widget) return "";
  if (GTK_IS_FRAME(widget)) {
    const char* text = gtk_frame_get_label(GTK_FRAME(widget));
    return text ? text : "";
  }
  if (GTK_IS_BUTTON(widget)) {
    const char* text = gtk_button_get_label(GTK_BUTTON(widget));
    return text ? text : "";
  }
  return "";
}

unsigned long XWindowOf(GtkWidget* toplevel) {
#ifdef GDK_WINDOWING_X11
  // A widget not yet realised has no GdkWindow, which gives 0.
  GdkWindow* window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
  if (window && GDK_IS_X11_WINDOW(window)) return GDK_WINDOW_XID(window);
#endif
  return 0;
}

void DrainGtk() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Returns false while the box is not up, so a script step can repeat it. A wrong text or type is
// recorded as a failure, but the box is still answered and does not hold up the loop.
bool AnswerMessageBox(const std::string& caption, const std::string& text, GtkMessageType type) {
  GtkWidget* box = FindToplevel(caption);
  if (!box) return false;
  EXPECT_TRUE(GTK_IS_MESSAGE_DIALOG(box));
  gchar* shown = nullptr;
  GtkMessageType shownType = GTK_MESSAGE_OTHER;
  // The text arrives as a newly allocated copy, which is why it is freed below.
  g_object_get(box, "text", &shown, "message-type", &shownType, nullptr);
  EXPECT_STREQ(shown, text.c_str());
  EXPECT_EQ(shownType, type);
  g_free(shown);
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return true;
}

}  // namespace testsupport
