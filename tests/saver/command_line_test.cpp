// The screen-saver switches: every row of the command-line table and the
// forms around it.
#include "saver/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using saver::SaverCommandLine;

int g_foregroundAsked = 0, g_previewAsked = 0;
// 777 and 555 appear as a number in none of the rows' texts, so a parent with either value must
// have come from the matching query.
intptr_t Foreground() {
  ++g_foregroundAsked;
  return 777;
}
intptr_t Preview() {
  ++g_previewAsked;
  return 555;
}

// One command line with the whole outcome expected of it. The two ask counts are exact: a 0 there
// demands that the parser leaves that query alone, not just that its answer goes unused.
struct Row {
  const char* text;
  int32_t mode;
  intptr_t parent;
  int foregroundAsks, previewAsks;
};

// The foreground window is asked for only when nothing usable follows the settings switch: "/c:"
// asks once and gives 777, while "/c:abc" has text after it, reads as 0 and asks nothing.
TEST(SaverCommandLine, Table) {
  const Row rows[] = {
      // The table's rows.
      {"", saver::kModeSettings, 0, 0, 0},
      {"/s", saver::kModeRun, 0, 0, 0},
      {"/c", saver::kModeSettings, 777, 1, 0},
      {"/c:1234", saver::kModeSettings, 1234, 0, 0},
      {"/p 1234", saver::kModePreview, 1234, 0, 0},
      {"/l 1234", saver::kModePreview, 1234, 0, 0},
      {"/p scrprev", saver::kModePreview, 555, 0, 1},
      {"/a 1234", saver::kModeChangePassword, 1234, 0, 0},
      {"/x", saver::kModeRun, 0, 0, 0},
      {"/q 99", saver::kModeRun, 0, 0, 0},
      // Spellings of the switches.
      {"-S", saver::kModeRun, 0, 0, 0},
      {"s", saver::kModeRun, 0, 0, 0},
      {"/S:123", saver::kModeRun, 0, 0, 0},
      {"/C:42", saver::kModeSettings, 42, 0, 0},
      {"-c 42", saver::kModeSettings, 42, 0, 0},
      {"/c:", saver::kModeSettings, 777, 1, 0},
      {"/c :: ", saver::kModeSettings, 777, 1, 0},
      {"/c:abc", saver::kModeSettings, 0, 0, 0},
      {"/P:1234", saver::kModePreview, 1234, 0, 0},
      {"/L1234", saver::kModePreview, 1234, 0, 0},
      {"/p 0", saver::kModePreview, 0, 0, 0},
      {"/p", saver::kModePreview, 0, 0, 0},
      {"/p ScrPrev", saver::kModePreview, 555, 0, 1},
      {"/p SCRPREV", saver::kModePreview, 555, 0, 1},
      {"/p:scrprev", saver::kModePreview, 555, 0, 1},
      {"/p Scrprev", saver::kModePreview, 0, 0, 0},   // only the three spellings
      {"/p scrprev ", saver::kModePreview, 0, 0, 0},  // exactly the word
      {"/p 12ab", saver::kModePreview, 12, 0, 0},     // leading digits
      {"/A:77", saver::kModeChangePassword, 77, 0, 0},
      {"/a", saver::kModeChangePassword, 0, 0, 0},
      {"   /c:5", saver::kModeSettings, 5, 0, 0},
      {"   ", saver::kModeSettings, 0, 0, 0},
      {"/", saver::kModeRun, 0, 0, 0},
      {"//c", saver::kModeRun, 0, 0, 0},  // one '-' or '/' only
      {"/c 99999999999", saver::kModeSettings, INT32_MAX, 0, 0},
      {"/c -5", saver::kModeSettings, -5, 0, 0},
      // A quoted program path in front.
      {"\"/opt/my saver/vantrel\" /s", saver::kModeRun, 0, 0, 0},
      {"\"/opt/my saver/vantrel\" /c", saver::kModeSettings, 777, 1, 0},
      {"\"/opt/my saver/vantrel\" /c:12", saver::kModeSettings, 12, 0, 0},
      {"\"/opt/my saver/vantrel\"", saver::kModeSettings, 0, 0, 0},
      {"\"/opt/unclosed /s", saver::kModeSettings, 0, 0, 0},  // the quote runs to the end
      {"\"\"/p 3", saver::kModePreview, 3, 0, 0},
  };
  // Filled by position, foreground first. Both functions have the same signature, so swapping them
  // would still compile and show up only as 555 where 777 is expected.
  saver::WindowQueries queries{Foreground, Preview};
  for (const Row& row : rows) {
    g_foregroundAsked = g_previewAsked = 0;
    SaverCommandLine result = saver::ParseSaverCommandLineText(row.text, queries);
    // The quotes around the text keep the empty and the all-blank rows apart in a failure message.
    EXPECT_EQ(result.mode, row.mode) << '"' << row.text << '"';
    EXPECT_EQ(result.parentWindow, row.parent) << '"' << row.text << '"';
    EXPECT_EQ(g_foregroundAsked, row.foregroundAsks) << '"' << row.text << '"';
    EXPECT_EQ(g_previewAsked, row.previewAsks) << '"' << row.text << '"';
  }
}

}  // namespace
