/*
 * Starts a small private X server, reads its root window back and moves the pointer, which tries
 * display, screenshot and xdotool together.
 */
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;

TEST(XSession, XvfbStartsAndAScreenshotReadsItsRootWindow) {
  XvfbDisplay display(320, 200);
  ASSERT_TRUE(display.ok());
  auto shot = TakeScreenshot(display);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 320);
  EXPECT_EQ(shot->height, 200);
  EXPECT_EQ(Xdotool(display, {"mousemove", "10", "10"}), 0);
}

}  // namespace
