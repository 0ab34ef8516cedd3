/*
 * Feeds argument lists and an optional environment string to ReadDesktopWindowRequest and checks
 * the four result fields: the number after the window switch comes first, then the environment's,
 * and the root request stands only without either, while a number that is zero or unreadable
 * leaves asked set, malformed set and window 0.
 */
#include "saver/desktop_window.h"

#include <gtest/gtest.h>

namespace {

using saver::ReadDesktopWindowRequest;

TEST(DesktopWindowRequest, SwitchesAndEnvironment) {
  struct Case {
    std::vector<std::string_view> arguments;
    // nullptr is an unset variable and "" one set to nothing; the "-root" rows expect the same
    // result for both.
    const char* environment;
    bool asked, root, malformed;
    uint64_t window;
  } cases[] = {
      {{"/s"}, nullptr, false, false, false, 0},
      {{}, nullptr, false, false, false, 0},
      {{"-window-id", "0x2a00007"}, nullptr, true, false, false, 0x2a00007},
      {{"--window-id", "1234"}, nullptr, true, false, false, 1234},
      {{"-window-id", "0X1F"}, nullptr, true, false, false, 0x1f},
      {{"-root"}, nullptr, true, true, false, 0},
      {{"-root"}, "0x400001", true, false, false, 0x400001},      // the virtual root
      {{}, "77", true, false, false, 77},                         // the environment alone
      {{"-window-id", "99"}, "0x400001", true, false, false, 99},  // the switch wins
      {{"-window-id"}, nullptr, true, false, true, 0},             // no number
      {{"-window-id", "12ab"}, nullptr, true, false, true, 0},
      {{"-window-id", "0"}, nullptr, true, false, true, 0},
      {{"-root"}, "", true, true, false, 0},                       // empty: unset
      {{"-root"}, "garbage", true, false, true, 0},
  };
  for (const Case& c : cases) {
    const saver::DesktopWindowRequest r = ReadDesktopWindowRequest(c.arguments, c.environment);
    // The argument list may be empty, so its first element is read only after the check.
    SCOPED_TRACE(testing::Message() << (c.arguments.empty() ? "" : c.arguments[0]) << " env "
                                    << (c.environment ? c.environment : "(unset)"));
    EXPECT_EQ(r.asked, c.asked);
    EXPECT_EQ(r.root, c.root);
    EXPECT_EQ(r.malformed, c.malformed);
    EXPECT_EQ(r.window, c.window);
  }
}

}  // namespace
