// A random source for saver tests: hands out a fixed list of draws and
// records the range n of every draw asked for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "saver/figures.h"

namespace savertest {

struct DrawScript {
  std::vector<int32_t> values;
  size_t next = 0;
  std::vector<int32_t> ranges;  // n of each GetRandom (n) asked for, in order
  bool exhausted = false;
};

inline DrawScript& Script() {
  static DrawScript script;
  return script;
}

inline int32_t ScriptedDraw(int32_t n) {
  DrawScript& s = Script();
  s.ranges.push_back(n);
  if (s.next >= s.values.size()) {
    s.exhausted = true;
    return 0;
  }
  return s.values[s.next++];
}

// Installs the script for the life of the fixture.
class ScriptedDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Script() = {};
    saver::SetRandomDraw(ScriptedDraw);
  }
  void TearDown() override { saver::SetRandomDraw(nullptr); }

  // Replaces the draws still to come and forgets the recorded ranges.
  static void Queue(std::vector<int32_t> values) {
    Script() = {};
    Script().values = std::move(values);
  }
  static const std::vector<int32_t>& Ranges() { return Script().ranges; }
  static bool AllUsed() { return !Script().exhausted && Script().next == Script().values.size(); }
};

}  // namespace savertest
