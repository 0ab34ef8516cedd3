// The core's commands of the call layer: maths, the random generator, the
// timer, the waits and the string commands; the module commands a program
// reaches as engine::Name only through the layer's using lines; and the make
// commands of every numbered module, held to one rule.
#include "engine/calls/call_layer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/startup.h"
#include "engine/scene/memblock_module.h"
#include "engine/scene/objects_module.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_file.h"

namespace {

// The generator the engine's arithmetic assumes, written out here.
struct ReferenceGenerator {
  // Unsigned 32-bit, so the multiply and add in Next wrap modulo 2^32 by definition; a signed type
  // would make that overflow undefined.
  uint32_t state;
  int Next() {
    // The state advances first, then bits 16 to 30 of it are returned, a value from 0 to 32767.
    // From state 1 the new state is 2745024, and shifted right by 16 bits that gives 41.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

// The expected values are computed in double with the same constants and narrowed to float last.
// As the comparison is exact, an engine that used a more precise constant or rounded earlier could
// fail here.
TEST(CallLayerMaths, DegreeTrigonometry) {
  // The conversion constants are single-precision values widened to double.
  EXPECT_EQ(engine::kDegreesToRadians, 0.01745329238474369);
  // A full double value of 180/pi is about 57.29577951, so it would not pass this check.
  EXPECT_EQ(engine::kRadiansToDegrees, 57.2957763671875);
  // One table serves each command that takes and returns a single float; the two-argument arc
  // tangent is checked on its own below.
  struct Row {
    float (*f)(float);
    float argument, expected;
  } rows[] = {
      {engine::GetCosine, 0, 1},
      {engine::GetCosine, 60, static_cast<float>(std::cos(60 * 0.01745329238474369))},
      {engine::GetSine, 30, static_cast<float>(std::sin(30 * 0.01745329238474369))},
      {engine::GetSine, 90, 1},
      {engine::GetTangent, 45, static_cast<float>(std::tan(45 * 0.01745329238474369))},
      {engine::GetArcCosine, 0.5f, static_cast<float>(std::acos(0.5) * 57.2957763671875)},
      {engine::GetArcSine, 1, static_cast<float>(std::asin(1.0) * 57.2957763671875)},
      {engine::GetArcTangent, 1, static_cast<float>(std::atan(1.0) * 57.2957763671875)},
      {engine::GetHyperbolicCosine, 90, static_cast<float>(std::cosh(90 * 0.01745329238474369))},
      {engine::GetHyperbolicSine, 90, static_cast<float>(std::sinh(90 * 0.01745329238474369))},
      {engine::GetHyperbolicTangent, 90, static_cast<float>(std::tanh(90 * 0.01745329238474369))},
      {engine::GetSquareRoot, 2, static_cast<float>(std::sqrt(2.0))},
      {engine::GetAbsoluteValue, -3.5f, 3.5f},
      {engine::GetExponential, 1, static_cast<float>(std::exp(1.0))},
  };
  for (const Row& row : rows) EXPECT_EQ(row.f(row.argument), row.expected) << row.argument;
  // With y = 1 and x = -1 the angle is about 135 degrees. An arc tangent of the quotient -1 would
  // lose the quadrant and give about -45.
  EXPECT_EQ(engine::GetArcTangentFull(1, -1), static_cast<float>(std::atan2(1.0, -1.0) * 57.2957763671875));
  // A zero x must not lead to a division. Half of pi times the single-precision constant falls
  // slightly short of 90, so this check allows float rounding.
  EXPECT_FLOAT_EQ(engine::GetArcTangentFull(-1, 0), -90.0f);
}

TEST(CallLayerMaths, IntegerPartTruncatesTowardZero) {
  // -0.5 gives 0 where rounding down would give -1. The last three rows have no int32_t value, and
  // a plain C++ cast of them is undefined: the command must clamp to the nearest limit and turn
  // NaN into 0.
  const std::pair<float, int32_t> rows[] = {{-2.7f, -2},       {2.7f, 2},          {-0.5f, 0}, {7.0f, 7},
                                            {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {NAN, 0}};
  for (auto [v, expected] : rows) EXPECT_EQ(engine::GetIntegerPart(v), expected) << v;
}

TEST(CallLayerMaths, WrapAngle) {
  // Results lie from 0 up to but not including 360, so 360 itself becomes 0, and -720.5 plus three
  // turns is 359.5. Values as large as 3e9 give 0 and not their remainder, which would be 120; NaN
  // and infinity also give 0.
  const std::pair<float, float> rows[] = {{-30, 330}, {720, 0},          {359.5f, 359.5f}, {360, 0},          {0, 0},
                                          {-360, 0},  {-720.5f, 359.5f}, {1000, 280},      {-0.25f, 359.75f}, {3e9f, 0},
                                          {-3e9f, 0}, {NAN, 0},          {INFINITY, 0}};
  for (auto [a, expected] : rows) EXPECT_EQ(engine::WrapAngle(a), expected) << a;
}

TEST(CallLayerMaths, CurveValueAndCurveAngle) {
  // Target comes first, then the current value, then the speed that divides the remaining
  // distance. From 0 towards 10 at speed 4 the step is 10 / 4 = 2.5; at speed 0.5 the divisor is
  // held at 1, so the target is reached and not passed.
  EXPECT_EQ(engine::CurveValue(10, 0, 0.5f), 10);  // a speed below 1 counts as 1
  EXPECT_EQ(engine::CurveValue(10, 0, 4), 2.5f);
  EXPECT_EQ(engine::CurveValue(-10, 10, 2), 0);
  // The step is the angle difference divided by the speed, taken across 0 when that is shorter.
  // From 350 to 10 the difference is 20, so speed 2 moves 10 degrees to 360, which wraps to 0.
  // From 90 to 0 at speed 3 the move is 30 degrees back, to 60.
  const struct {
    float target, current, speed, expected;
  } rows[] = {
      {10, 350, 2, 0},  // the short way across 0
      {350, 10, 2, 0},  // and back
      {90, 0, 2, 45},       {0, 90, 3, 60},
      {200, 10, 1, 200},                       // d = 190 > 180: goes the other way, lands on the target
      {10, 200, 0.25f, 10}, {370, -10, 2, 0},  // both wrapped first
  };
  for (const auto& r : rows)
    EXPECT_FLOAT_EQ(engine::CurveAngle(r.target, r.current, r.speed), r.expected) << r.target << " " << r.current;
}

TEST(CallLayerMaths, NewValues) {
  // X adds the sine of the angle times the distance, 1 + 1 * 2 = 3. Y subtracts it, 1 - 1 * 2 =
  // -1, and Z adds the cosine, so at angle 0 it moves the full distance.
  EXPECT_FLOAT_EQ(engine::NewXValue(1, 90, 2), 3);
  EXPECT_FLOAT_EQ(engine::NewYValue(1, 90, 2), -1);
  EXPECT_FLOAT_EQ(engine::NewZValue(1, 0, 2), 3);
  // These two compare exactly, which ties the movement commands to the engine's own sine and
  // cosine at an angle where rounding matters.
  EXPECT_EQ(engine::NewXValue(5, 30, 4), 5 + engine::GetSine(30) * 4);
  EXPECT_EQ(engine::NewZValue(5, 30, 4), 5 + engine::GetCosine(30) * 4);
  EXPECT_EQ(engine::ReturnTrue(), 1);
}

// The number of draws grows with the range: one up to 10, two up to 100, three up to 1000, four
// above that. The rows sit on both sides of each limit, because a changed draw count would shift
// every later random value of a program.
TEST(CallLayerRandom, DrawCountAndValuesFollowTheRule) {
  struct Row {
    int32_t n;
    int draws;
  } rows[] = {{1, 1},   {5, 1},    {10, 1},   {11, 2},    {100, 2},      {101, 3},
              {200, 3}, {1000, 3}, {1001, 4}, {32767, 4}, {INT32_MAX, 4}};
  for (uint32_t seed : {1u, 12345u, 0xFFFFFFFFu}) {
    for (const Row& row : rows) {
      // Both generators restart from the same seed for each row, so one row's draws cannot affect
      // the next. The seed 0xFFFFFFFF reaches the engine as -1 and must keep the same bits.
      engine::Randomize(static_cast<int32_t>(seed));
      ReferenceGenerator ref{seed};
      int64_t b = 0;
      // The draw with the largest weight is taken first, so the order of these lines matters. For
      // seed 1 and n = 100 the draws are 41 and 18467: 41 * 10 + 18467 = 18877, and 18877 % 101 =
      // 91.
      if (row.draws == 4) b = ref.Next() * 1000;
      if (row.draws >= 3) b += ref.Next() * 100;
      if (row.draws >= 2) b += ref.Next() * 10;
      // The modulus is n + 1 because n itself is a possible result. It is formed in 64 bits, since
      // INT32_MAX + 1 would overflow an int32_t.
      int64_t expected = (b + ref.Next()) % (static_cast<int64_t>(row.n) + 1);
      EXPECT_EQ(engine::GetRandom(row.n), expected) << "n " << row.n << " seed " << seed;
      // Exactly that many draws were taken: the generator goes on from there.
      EXPECT_EQ(platform::os::Random(), ref.Next()) << "n " << row.n;
    }
  }
}

// A range of zero or less must leave the generator untouched: the next value drawn is still the
// first one that seed 7 gives.
TEST(CallLayerRandom, NoDrawForZeroOrLess) {
  for (int32_t n : {0, -3, INT32_MIN}) {
    engine::Randomize(7);
    EXPECT_EQ(engine::GetRandom(n), 0);
    ReferenceGenerator ref{7};
    EXPECT_EQ(platform::os::Random(), ref.Next());
  }
}

TEST(CallLayerRandom, ValuesStayInRange) {
  // A fixed seed makes the 200 rounds the same in every run, so the check that both values turn up
  // cannot fail by chance.
  engine::Randomize(3);
  bool seen[2] = {};
  for (int i = 0; i < 200; ++i) {
    int32_t v = engine::GetRandom(1);
    // This must stop the test before v is used as an index into the two-element array.
    ASSERT_TRUE(v == 0 || v == 1);
    seen[v] = true;
    int32_t w = engine::GetRandom(20000);
    ASSERT_GE(w, 0);
    ASSERT_LE(w, 20000);
  }
  // Both ends of the range have to occur; a modulus of n in place of n + 1 would never give 1.
  EXPECT_TRUE(seen[0] && seen[1]);
}

// The getter takes the caller's previous string and returns a new one that the caller owns. Once
// first has been passed back it must not be read again.
TEST(CallLayerStrings, CommandLineIsCopied) {
  engine::SetCommandLine("vantrel /c:12");
  char* first = engine::GetCommandLineString(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "vantrel /c:12");
  // A null command line must read back as an empty string, not as a null pointer.
  engine::SetCommandLine(nullptr);
  char* second = engine::GetCommandLineString(first);  // frees first
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second, "");
  engine::FreeString(second);
  // Freeing null has to be accepted as doing nothing.
  engine::FreeString(nullptr);
}

TEST(CallLayerStrings, DateAndTimeHaveFixedFormats) {
  // Read before the engine's calls, so the expected date comes from a moment no later than theirs.
  time_t before = time(nullptr);
  char* date = engine::GetDateString(nullptr);
  char* clock = engine::GetTimeString(nullptr);
  ASSERT_TRUE(date && clock);
  ASSERT_EQ(strlen(date), 8u);
  ASSERT_EQ(strlen(clock), 8u);
  // These are the digit positions of the eight characters; the separators at 2 and 5 are checked
  // separately.
  for (int i : {0, 1, 3, 4, 6, 7}) {
    EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
    EXPECT_TRUE(clock[i] >= '0' && clock[i] <= '9') << clock;
  }
  EXPECT_EQ(date[2], '/');
  EXPECT_EQ(date[5], '/');
  EXPECT_EQ(clock[2], ':');
  EXPECT_EQ(clock[5], ':');
  tm local{};
  localtime_r(&before, &local);
  char expected[40];
  // Month, day, then the last two digits of the year. tm_mon counts from 0, hence the 1 added.
  snprintf(expected, sizeof expected, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  EXPECT_STREQ(date, expected);  // (fails only across midnight)
  // Only the hour, the first two characters, is compared, as minutes and seconds can move on
  // between the two clock readings.
  EXPECT_EQ(std::stoi(std::string(clock, 2)), local.tm_hour);
  // The blocks hold 255 bytes: the whole block can be written.
  memset(date, 'x', 254);
  // Filling 254 bytes overwrites the terminator after the eighth character. The filled blocks are
  // then handed back as the old strings, which must work whatever they contain.
  memset(clock, 'x', 254);
  engine::FreeString(engine::GetTimeString(clock));
  engine::FreeString(engine::GetDateString(date));
}

// Each search is called as a program calls it, through engine::.
TEST(CallLayerStrings, SearchesAreCallableAsEngineCommands) {
  // Positions count from 1, and 0 means not found. The two character searches treat the wanted
  // text as a set: in "abcabc" the first character out of "bz" is the b at 2. An empty set gives 4
  // for "abc", one past its end, and a null substring matches at 1.
  struct Case {
    int32_t (*search)(const char*, const char*);
    const char* text;
    const char* wanted;
    int32_t position;
  };
  const Case cases[] = {
      {engine::FindFirstChar, "abcabc", "bz", 2}, {engine::FindFirstChar, "abc", "", 4},
      {engine::FindLastChar, "abcabc", "b", 5},   {engine::FindLastChar, "abc", "x", 0},
      {engine::FindSubstring, "abcabc", "ca", 3}, {engine::FindSubstring, "abc", nullptr, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.search(c.text, c.wanted), c.position) << c.text << " / " << c.wanted;
}

// The folder search and the pick need a started engine to do anything:
// here they only have to compile as a program writes them.
static_assert(std::is_same_v<decltype(engine::FindFirst()), void>);
// decltype does not evaluate the call, so nothing runs; a command not reachable through engine::
// or a changed return type stops the build.
static_assert(std::is_same_v<decltype(engine::FindNext()), void>);
static_assert(std::is_same_v<decltype(engine::PickObject(320, 240, 1, 100)), int32_t>);
// The fifth argument is optional: the pick must compile both with and without it.
static_assert(std::is_same_v<decltype(engine::PickObject(320, 240, 1, 100, 1)), int32_t>);

TEST(CallLayerStrings, InkeyIsEmptyWithoutATypedCharacter) {
  // With nothing typed the result is still an allocated empty string, which the caller frees like
  // any other.
  char* key = engine::GetInkey(nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key, "");
  engine::FreeString(key);
}

// ---- Making numbered things ----------------------------------------------------

// Every module's commands that make a numbered thing, with numbers outside
// what the module's other commands take: each records the module's range
// error and makes nothing, so no item is left that could never be deleted.
class CallLayerMakeCommands : public ::testing::Test {
 protected:
  // Runs once for the suite, since the rows share one window. The core data and the error record
  // are set up before the window is opened, and a return of 0 means it opened.
  static void SetUpTestSuite() {
    engine::InitialiseCoreData();
    engine::SetErrorHandler(&engine::EngineErrorRecord());
    ASSERT_EQ(engine::OpenDisplayWindow(1, 160, 120, 32, nullptr, "make commands", 0, 0, 0), 0);
  }
  static void TearDownTestSuite() { engine::CloseDisplayWindow(); }
};

// Sources numbered 1 are made first, then each row's command is tried with the refused numbers.
// For each number the error is cleared, the command runs, the recorded error is compared, and last
// the module is asked whether the item exists.
TEST_F(CallLayerMakeCommands, NumbersOutOfRangeAreRefusedAndMakeNothing) {
  using namespace engine;
  const testsupport::TempFolder folder("make-commands");
  const std::string wave = folder.File("tone.wav");
  testsupport::WriteSineWave(wave, 0.1);
  // The sources that copies and conversions are made from.
  MakeImage(1, 8, 8);
  // Sprite 1 shows image 1, so the image has to be made before this line; CloneSprite later copies
  // this sprite.
  DrawSprite(1, 0, 0, 1);
  LoadSound(wave.c_str(), 1);
  MakeObjectBox(1, 1.0f);
  MakeMeshFromObjectNumber(1, 1);
  CreateMemblock(1, 16);
  // The block describes an image of 1 by 1 at 32 bits: three dwords take bytes 0 to 11, which
  // leaves the last 4 of its 16 bytes for the pixel.
  WriteMemblockDword(1, 0, 1);
  WriteMemblockDword(1, 4, 1);
  WriteMemblockDword(1, 8, 32);
  // Every source must have been made without error, or a later command could be refused for a
  // missing source and not for its number.
  ASSERT_EQ(GetRunTimeError(), 0);
  // Where a module has no query without a range check, its own query is
  // asked (it reads 0 for a number it refuses) and its error dropped.
  const auto Probe = [](int32_t (*exist)(int32_t)) {
    // The returned lambda holds the function pointer by value, so it stays usable after Probe has
    // returned. Because it clears the error, a row's error must be compared before its exists is
    // called.
    return [exist](int32_t n) {
      const bool made = exist(n) == 1;
      SetRunTimeError(0);
      return made;
    };
  };
  // A bitmap's data is read without a range check.
  const auto BitmapMade = [](int32_t n) {
    // Width starts at 0, so a number for which the query fills in nothing counts as not made.
    // Bitmap 0 always reports false here, so for it only the recorded error is tested.
    uint32_t width = 0, height = 0, depth = 0, size = 0;
    uint8_t* data = nullptr;
    bitmap::GetBitmapData(n, &width, &height, &depth, &data, &size, 1);
    bitmap::GetBitmapData(n, nullptr, nullptr, nullptr, &data, nullptr, 0);
    return n != 0 && width != 0;
  };
  // One 32-bit pixel, matching the 1 by 1 image and size of 4 bytes passed to MakeImageFromData.
  // The row keeps only a pointer to it, so it has to live as long as the table.
  const uint32_t pixel = 0xFF00FF00u;
  const auto* pixels = reinterpret_cast<const uint8_t*>(&pixel);

  // A command that makes numbered things is covered by adding a row. The functions are
  // std::function and not plain pointers because some of them capture the pixel, the wave path or
  // a query.
  struct Row {
    const char* command;
    std::function<void(int32_t)> make;
    std::function<bool(int32_t)> exists;  // without a range check of its own
    int32_t rangeError, zeroError;        // zeroError 0: 0 is no case
    std::vector<int32_t> more = {};       // numbers of a smaller range
  };
  // Each lambda puts n where the command takes the new item's number, and that place differs:
  // CloneSprite takes the source first, while CloneSound and CloneObject take the new number
  // first.
  const Row rows[] = {
      {"MakeCamera", [](int32_t n) { MakeCamera(n); }, [](int32_t n) { return CameraExist(n) == 1; },
       errors::kCameraNumberIllegal, 0},
      {"MakeParticles", [](int32_t n) { MakeParticles(n, 0, 10, 1.0f); },
       [](int32_t n) { return ParticlesExist(n) == 1; }, errors::kParticlesNumberIllegal,
       errors::kParticlesNumberIllegal},
      {"MakeParticlesWithBuffer", [](int32_t n) { MakeParticlesWithBuffer(n, 10, 50, 1.0f, 0); },
       [](int32_t n) { return ParticlesExist(n) == 1; }, errors::kParticlesNumberIllegal,
       errors::kParticlesNumberIllegal},
      {"MakeSnowParticles", [](int32_t n) { MakeSnowParticles(n, 0, 10, 0, 0, 0, 1, 1, 1); },
       [](int32_t n) { return ParticlesExist(n) == 1; }, errors::kParticlesNumberIllegal,
       errors::kParticlesNumberIllegal},
      {"MakeRisingSnowParticles", [](int32_t n) { MakeRisingSnowParticles(n, 0, 10, 0, 0, 0, 1, 1, 1); },
       [](int32_t n) { return ParticlesExist(n) == 1; }, errors::kParticlesNumberIllegal,
       errors::kParticlesNumberIllegal},
      {"MakeImage", [](int32_t n) { MakeImage(n, 8, 8); }, [](int32_t n) { return IsImagePresent(n) == 1; },
       errors::kImageNumberIllegal, errors::kImageNumberIllegal},
      {"MakeImageWithUsage", [](int32_t n) { MakeImageWithUsage(n, 8, 8, 0); },
       [](int32_t n) { return IsImagePresent(n) == 1; }, errors::kImageNumberIllegal, errors::kImageNumberIllegal},
      {"MakeRenderTargetImage", [](int32_t n) { MakeRenderTargetImage(n, 8, 8, 21); },
       [](int32_t n) { return IsImagePresent(n) == 1; }, errors::kImageNumberIllegal, errors::kImageNumberIllegal},
      {"MakeImageFromData", [pixels](int32_t n) { MakeImageFromData(n, 1, 1, 32, pixels, 4); },
       [](int32_t n) { return IsImagePresent(n) == 1; }, errors::kImageNumberIllegal, errors::kImageNumberIllegal},
      {"MakeImageFromMemblock", [](int32_t n) { MakeImageFromMemblock(n, 1); },
       [](int32_t n) { return IsImagePresent(n) == 1; }, errors::kImageNumberIllegal, errors::kImageNumberIllegal},
      {"CreateBitmap", [](int32_t n) { CreateBitmap(n, 8, 8); },
       BitmapMade, errors::kBitmapNumberIllegal,
       errors::kBitmapNumberIllegal},
      {"DrawSprite", [](int32_t n) { DrawSprite(n, 0, 0, 1); },
       Probe(SpriteExist), errors::kSpriteNumberIllegal,
       errors::kSpriteNumberIllegal},
      {"CloneSprite", [](int32_t n) { CloneSprite(1, n); },
       Probe(SpriteExist), errors::kSpriteNumberIllegal,
       errors::kSpriteNumberIllegal},
      {"CloneSound", [](int32_t n) { CloneSound(n, 1); }, [](int32_t n) { return sound::FindSound(n) != nullptr; },
       errors::kSoundNumberIllegal, errors::kSoundNumberIllegal},
      {"LoadSound", [&wave](int32_t n) { LoadSound(wave.c_str(), n); },
       [](int32_t n) { return sound::FindSound(n) != nullptr; }, errors::kSoundNumberIllegal,
       errors::kSoundNumberIllegal},
      {"MakeLight", [](int32_t n) { MakeLight(n); }, Probe(LightExist),
       errors::kLightNumberIllegal, 0},
      {"MakeMatrix", [](int32_t n) { MakeMatrix(n, 10, 10, 2, 2); },
       Probe(MatrixExist), errors::kMatrixNumberIllegal,
       errors::kMatrixNumberIllegal},
      {"CreateMemblock",
       [](int32_t n) { CreateMemblock(n, 16); },
       [](int32_t n) { return memblock::GetMemblockPointerQuiet(n) != nullptr; },
       errors::kMemblockNumberIllegal,
       errors::kMemblockNumberIllegal,
       {258}},
      {"MakeObjectBox", [](int32_t n) { MakeObjectBox(n, 1.0f); }, [](int32_t n) { return objects::ObjectLoaded(n); },
       errors::kObjectNumberIllegal, errors::kObjectNumberIllegal},
      {"CloneObject", [](int32_t n) { CloneObject(n, 1); }, [](int32_t n) { return objects::ObjectLoaded(n); },
       errors::kObjectNumberIllegal, errors::kObjectNumberIllegal},
      {"InstanceObject", [](int32_t n) { InstanceObject(n, 1); }, [](int32_t n) { return objects::ObjectLoaded(n); },
       errors::kObjectNumberIllegal, errors::kObjectNumberIllegal},
      {"MakeObjectFromMesh", [](int32_t n) { MakeObjectFromMesh(n, 1, 0); },
       [](int32_t n) { return objects::ObjectLoaded(n); }, errors::kObjectNumberIllegal, errors::kObjectNumberIllegal},
      {"MakeObjectFromLimb", [](int32_t n) { MakeObjectFromLimb(n, 1, 0); },
       [](int32_t n) { return objects::ObjectLoaded(n); }, errors::kObjectNumberIllegal, errors::kObjectNumberIllegal},
      {"MakeMeshFromObjectNumber", [](int32_t n) { MakeMeshFromObjectNumber(n, 1); },
       [](int32_t n) { return objects::FindMesh(n) != nullptr; }, errors::kMeshNumberIllegal,
       errors::kMeshNumberIllegal},
  };
  for (const Row& row : rows) {
    // These four numbers lie outside the range of each module, on both sides; 0 and the row's own
    // extra numbers, such as 258 for memblocks, are added below.
    std::vector<std::pair<int32_t, int32_t>> numbers = {
        {-3, row.rangeError}, {-5, row.rangeError}, {22000001, row.rangeError}, {-22000000, row.rangeError}};
    if (row.zeroError != 0) numbers.emplace_back(0, row.zeroError);
    for (int32_t n : row.more) numbers.emplace_back(n, row.rangeError);
    for (auto [n, error] : numbers) {
      // Cleared before each call, so an error left by the previous number cannot pass for this
      // one's.
      SetRunTimeError(0);
      row.make(n);
      EXPECT_EQ(GetRunTimeError(), error) << row.command << " (" << n << ")";
      EXPECT_FALSE(row.exists(n)) << row.command << " (" << n << ") made it";
    }
  }
  // The sprite goes before the image it shows.
  DeleteSprite(1);
  DeleteImage(1);
  SetRunTimeError(0);
}

// User plus system time of the whole process, all its threads included, so a wait that spins on
// any thread shows up.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

TEST(CallLayerWaits, WaitMillisecondsWaitsWithoutSpinning) {
  ASSERT_TRUE(platform::window::Initialise());
  // A wait of zero is made before the readings start, so its time is not counted.
  engine::WaitMilliseconds(0);
  double cpu = ProcessorSeconds();
  auto start = std::chrono::steady_clock::now();
  engine::WaitMilliseconds(300);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(elapsed, 0.3);
  // The upper bound is loose because a busy machine may wake the process late; only the lower
  // bound is exact.
  EXPECT_LT(elapsed, 3.0);
  // A spinning wait would use about 0.3 s of processor time, twice this limit.
  EXPECT_LT(ProcessorSeconds() - cpu, 0.15);  // mostly asleep on the window queue
  start = std::chrono::steady_clock::now();
  // A negative time must return at once; read as an unsigned number it would be a wait of many
  // days.
  engine::WaitMilliseconds(-5);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.1);
}

namespace win = platform::window;

TEST(CallLayerWaits, WaitsEndOnKeysAndButtons) {
  ASSERT_TRUE(win::Initialise());
  win::WindowDesc desc;
  desc.title = "wait test";
  desc.style = win::WS_POPUP;
  // The engine's own window procedure receives the messages, so they reach the key and button
  // state that the waits read.
  desc.proc = engine::EngineWindowProc;
  win::Handle window = win::CreateWindow(desc);
  ASSERT_NE(window, 0);
  const uint32_t scanA = 30;
  // The low word is the repeat count and the scan code starts at bit 16. The message is queued
  // before the wait begins, so WaitForKey finds it and does not block.
  win::PostMessage(window, win::WM_KEYDOWN, 'A', 1 | (scanA << 16));
  EXPECT_EQ(engine::WaitForKey(), 'A');
  // A key release also sets bits 30 and 31, for a key that was down and is now going up. The state
  // changes only once the message is pumped, hence the call that follows.
  win::PostMessage(window, win::WM_KEYUP, 'A', 1 | (scanA << 16) | (3u << 30));
  engine::PumpMessages();
  EXPECT_EQ(engine::CurrentKeyCode(), 0);
  win::PostMessage(window, win::WM_RBUTTONDOWN, 0, 0);
  // The result tells which button was pressed: 2 for the right one.
  EXPECT_EQ(engine::WaitForMouse(), 2);
  win::PostMessage(window, win::WM_RBUTTONUP, 0, 0);
  engine::PumpMessages();
  EXPECT_EQ(engine::Core().mouseButtons, 0);
  win::DestroyWindow(window);
}

// Runs last: once the quit message was taken, every pump reports it.
TEST(CallLayerWaits, ZQuitEndsEveryWaitAtOnce) {
  ASSERT_TRUE(win::Initialise());
  win::PostQuitMessage(0);
  auto start = std::chrono::steady_clock::now();
  // A full minute is asked for, so the 2 second limit below holds only if the quit message cuts
  // the wait short.
  engine::WaitMilliseconds(60000);
  // With no key or button pressed, both waits return 1 once the quit message has been taken, so
  // callers are not left blocked.
  EXPECT_EQ(engine::WaitForKey(), 1);
  EXPECT_EQ(engine::WaitForMouse(), 1);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
}

}  // namespace
