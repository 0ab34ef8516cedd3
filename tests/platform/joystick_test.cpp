// Control devices on SDL's virtual joysticks (names, axes, hats, buttons in
// the engine's units), force feedback where no haptic device opens, and the
// conversions of effects to SDL's haptic units.
#include "platform/input/joystick.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/input/joystick_internal.h"
#include "tests/support/haptic_recorder.h"
#include "tests/support/virtual_joystick.h"

namespace {

namespace pin = platform::input;
using testsupport::VirtualJoystick;

// ---- Unit conversions ----

TEST(JoystickUnits, AxesScaleToTheirRangesAndHatsToAngles) {
  // One raw SDL axis value with what it becomes in the signed range and in the full range from 0
  // to 65535.
  struct AxisCase {
    int16_t raw;
    int32_t ranged, full;
  };
  // Both ranges stretch over all 65536 raw values. In the full range the result is raw + 32768, so
  // 16384 gives 49152; in the signed one that is 49152 / 65535 x 2000 - 1000, rounded to 500. Raw
  // -1 and 0 both land on 0 there, as a step is about 33 raw units wide.
  const AxisCase axes[] = {{-32768, -1000, 0}, {32767, 1000, 65535}, {0, 0, 32768},
                           {-1, 0, 32767},     {16384, 500, 49152},  {-16384, -500, 16384}};
  for (const AxisCase& c : axes) {
    EXPECT_EQ(pin::ScaleAxis(c.raw, pin::kAxisMin, pin::kAxisMax), c.ranged) << c.raw;
    EXPECT_EQ(pin::ScaleAxis(c.raw, 0, pin::kFullAxisMax), c.full) << c.raw;
  }
  // Angles are hundredths of a degree, clockwise from up. Up and down together point nowhere, so
  // that pair reads as centred.
  const std::pair<uint8_t, uint32_t> hats[] = {{SDL_HAT_CENTERED, pin::kPovCentred},
                                               {SDL_HAT_UP, 0},
                                               {SDL_HAT_RIGHTUP, 4500},
                                               {SDL_HAT_RIGHT, 9000},
                                               {SDL_HAT_RIGHTDOWN, 13500},
                                               {SDL_HAT_DOWN, 18000},
                                               {SDL_HAT_LEFTDOWN, 22500},
                                               {SDL_HAT_LEFT, 27000},
                                               {SDL_HAT_LEFTUP, 31500},
                                               {SDL_HAT_UP | SDL_HAT_DOWN, pin::kPovCentred}};
  for (const auto& [hat, angle] : hats) EXPECT_EQ(pin::PovOfHat(hat), angle) << int{hat};
}

TEST(JoystickUnits, MagnitudesDurationsAndDirections) {
  EXPECT_EQ(pin::LevelOf(10000, 10000), 32767);
  // Levels run to 32767 for a nominal 10000 and are rounded: 5000 gives 16383.5, which becomes
  // 16384.
  EXPECT_EQ(pin::LevelOf(5000, 10000), 16384);
  EXPECT_EQ(pin::LevelOf(-10000, 10000), -32767);
  EXPECT_EQ(pin::LevelOf(0, 10000), 0);
  EXPECT_EQ(pin::LevelOf(25000, 10000), 32767) << "beyond the nominal maximum";
  // The second argument is the gain, also out of 10000: 10000 x 5000 / 10000 leaves 5000, hence
  // the same 16384 as above.
  EXPECT_EQ(pin::LevelOf(10000, 5000), 16384) << "the effect's gain scales it";

  // Lengths come in microseconds and leave in milliseconds. The infinite value has to be caught
  // before the division, while 0xFFFFFFFE is still an ordinary length of 4294967 ms.
  EXPECT_EQ(pin::LengthMsOf(pin::kInfinite), SDL_HAPTIC_INFINITY);
  EXPECT_EQ(pin::LengthMsOf(100000), 100u);
  EXPECT_EQ(pin::LengthMsOf(1550000), 1550u);
  EXPECT_EQ(pin::LengthMsOf(1499), 1u);
  EXPECT_EQ(pin::LengthMsOf(0xFFFFFFFEu), 4294967u);
  EXPECT_EQ(pin::PeriodMsOf(50000), 50);
  EXPECT_EQ(pin::PeriodMsOf(100000), 100);
  // SDL keeps a period in 16 bits, so a longer one is held at 65535 instead of wrapping to a small
  // number.
  EXPECT_EQ(pin::PeriodMsOf(0xFFFFFFFEu), 65535);

  EXPECT_EQ(pin::PolarOf(0), 0);
  EXPECT_EQ(pin::PolarOf(18000), 18000);
  // Directions wrap into 0 to 35999, negative ones too: a full turn is 0 again, and -9000 + 36000
  // gives 27000.
  EXPECT_EQ(pin::PolarOf(36000), 0);
  EXPECT_EQ(pin::PolarOf(40000), 4000);
  EXPECT_EQ(pin::PolarOf(-9000), 27000);

  EXPECT_EQ(pin::CoefficientOf(10000), 32767);
  // Coefficients are signed and scale like levels: 2500 x 32767 / 10000 is 8191.75, rounded to
  // 8192. Saturations are unsigned, so their nominal maximum becomes 65535, and larger input stops
  // there.
  EXPECT_EQ(pin::CoefficientOf(2500), 8192);
  EXPECT_EQ(pin::CoefficientOf(-10000), -32767);
  EXPECT_EQ(pin::SaturationOf(10000), 65535);
  EXPECT_EQ(pin::SaturationOf(0), 0);
  EXPECT_EQ(pin::SaturationOf(20000), 65535);
}

TEST(JoystickUnits, EffectsInSdlTerms) {
  pin::EffectParameters push;
  push.type = pin::EffectType::ConstantForce;
  push.direction[0] = 27000;
  push.durationUs = 100000;
  push.magnitude = 5000;
  // SDL_HapticEffect is a union, so each result below is read through the member that fits its
  // type: constant, periodic or condition.
  SDL_HapticEffect e = pin::ToSdlEffect(push);
  EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
  EXPECT_EQ(e.constant.direction.type, SDL_HAPTIC_POLAR);
  EXPECT_EQ(e.constant.direction.dir[0], 27000);
  EXPECT_EQ(e.constant.length, 100u);
  // The gain was left at its default, so 16384 also shows that this default does not weaken the
  // effect.
  EXPECT_EQ(e.constant.level, 16384);
  EXPECT_EQ(e.constant.button, 0) << "no trigger button";

  pin::EffectParameters wave;
  wave.type = pin::EffectType::SawtoothDown;
  wave.durationUs = pin::kInfinite;
  wave.magnitude = 10000;
  wave.periodUs = 50000;
  e = pin::ToSdlEffect(wave);
  EXPECT_EQ(e.type, SDL_HAPTIC_SAWTOOTHDOWN);
  EXPECT_EQ(e.periodic.period, 50);
  EXPECT_EQ(e.periodic.magnitude, 32767);
  EXPECT_EQ(e.periodic.offset, 0);
  EXPECT_EQ(e.periodic.phase, 0);
  EXPECT_EQ(e.periodic.length, SDL_HAPTIC_INFINITY);

  // A one-sided damper along a diagonal acts on both axes, on the sides the
  // diagonal points to.
  pin::EffectParameters damper;
  damper.type = pin::EffectType::Damper;
  // The direction is now a vector with x and y parts instead of an angle.
  damper.polar = false;
  damper.direction[0] = damper.direction[1] = 1;
  damper.durationUs = 2050000;
  // Only the positive side is set. The negative coefficient and saturation keep their defaults,
  // which is why the opposite side is expected to be 0 below.
  damper.positiveCoefficient = 2500;
  damper.positiveSaturation = pin::kNominalMax;
  e = pin::ToSdlEffect(damper);
  EXPECT_EQ(e.type, SDL_HAPTIC_DAMPER);
  EXPECT_EQ(e.condition.length, 2050u);
  for (int axis = 0; axis < 2; ++axis) {
    EXPECT_EQ(e.condition.right_coeff[axis], 8192) << axis;
    EXPECT_EQ(e.condition.right_sat[axis], 65535) << axis;
    EXPECT_EQ(e.condition.left_coeff[axis], 0) << axis;
    EXPECT_EQ(e.condition.left_sat[axis], 0) << axis;
  }
  // SDL has room for three axes in a condition; the third must stay unused.
  EXPECT_EQ(e.condition.right_coeff[2], 0);
  // Turning the vector round moves the same positive values from SDL's right side to its left
  // side.
  damper.direction[0] = damper.direction[1] = -1;
  e = pin::ToSdlEffect(damper);
  for (int axis = 0; axis < 2; ++axis) {
    EXPECT_EQ(e.condition.left_coeff[axis], 8192) << axis;
    EXPECT_EQ(e.condition.left_sat[axis], 65535) << axis;
    EXPECT_EQ(e.condition.right_coeff[axis], 0) << axis;
    EXPECT_EQ(e.condition.right_sat[axis], 0) << axis;
  }
  // Along one axis only, and as a polar direction (90 degrees: east, +X).
  damper.direction[0] = 1;
  damper.direction[1] = 0;
  e = pin::ToSdlEffect(damper);
  EXPECT_EQ(e.condition.right_coeff[0], 8192);
  EXPECT_EQ(e.condition.right_coeff[1], 0);
  EXPECT_EQ(e.condition.left_coeff[1], 0);
  damper.polar = true;
  // 9000 hundredths of a degree is the same direction as the vector 1, 0, so both forms must give
  // equal coefficients.
  damper.direction[0] = 9000;
  e = pin::ToSdlEffect(damper);
  EXPECT_EQ(e.condition.right_coeff[0], 8192);
  EXPECT_EQ(e.condition.right_coeff[1], 0);
}

// ---- Devices ----

class JoystickTest : public ::testing::Test {
 protected:
  // The joystick subsystem has to be up before the controllers are opened and before a test
  // attaches a virtual stick. TearDown goes the other way.
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    ASSERT_TRUE(pin::OpenControllers());
  }
  void TearDown() override {
    pin::CloseControllers();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  // The device index of a listed device of that name, or -1.
  static int32_t IndexOf(const std::string& name) {
    // The first match wins, so a test with several sticks needs different names.
    for (const pin::ControllerInfo& info : pin::ListControllers())
      if (info.name == name) return info.deviceIndex;
    return -1;
  }
};

TEST_F(JoystickTest, ListsAttachedDevicesInOrder) {
  // The numbers after the name are the axes, the buttons and the hats.
  VirtualJoystick first("First Stick", 2, 4, 0), second("Second Stick", 3, 8, 1);
  ASSERT_TRUE(first.attached() && second.attached()) << SDL_GetError();
  const std::vector<pin::ControllerInfo> list = pin::ListControllers();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "First Stick");
  EXPECT_EQ(list[1].name, "Second Stick");
  EXPECT_FALSE(list[0].forceFeedback);
  EXPECT_FALSE(list[1].forceFeedback);
  EXPECT_EQ(list[1].deviceIndex, 1);
}

TEST_F(JoystickTest, ReadsAxesSlidersHatsAndButtonsInTheEngineUnits) {
  VirtualJoystick stick("Ten Axes", 10, 40, 2);
  ASSERT_TRUE(stick.attached()) << SDL_GetError();
  pin::Controller* controller = pin::OpenController(IndexOf("Ten Axes"), false);
  ASSERT_NE(controller, nullptr);
  // In order, the ten axes feed x, y, z, rx, ry, rz, the two sliders and the two vSliders. The
  // first three use the signed range and the others the full one, so a raw 0 reads as 0 in z but
  // as 32768 in rz.
  const int16_t raw[10] = {-32768, 32767, 0, -32768, 32767, 0, 16384, -16384, 32767, -32768};
  for (int i = 0; i < 10; ++i) stick.Axis(i, raw[i]);
  stick.Hat(0, SDL_HAT_LEFTUP);
  stick.Button(0, true);
  stick.Button(39, true);
  pin::JoystickState state;
  ASSERT_TRUE(pin::ReadController(controller, state));
  EXPECT_EQ(state.x, -1000);
  EXPECT_EQ(state.y, 1000);
  EXPECT_EQ(state.z, 0);
  EXPECT_EQ(state.rx, 0);
  EXPECT_EQ(state.ry, 65535);
  EXPECT_EQ(state.rz, 32768);
  EXPECT_EQ(state.slider[0], 49152);
  EXPECT_EQ(state.slider[1], 16384);
  EXPECT_EQ(state.vSlider[0], 65535);
  EXPECT_EQ(state.vSlider[1], 0);
  EXPECT_EQ(state.pov[0], 31500u);
  EXPECT_EQ(state.pov[1], pin::kPovCentred);
  EXPECT_EQ(state.pov[2], pin::kPovCentred) << "a hat the device lacks reads as centred";
  EXPECT_EQ(state.buttons[0], 0x80);
  EXPECT_EQ(state.buttons[1], 0);
  EXPECT_EQ(state.buttons[39], 0x80);
  EXPECT_EQ(state.buttons[40], 0);
  // None of the ten axes feeds vx, so it stays 0.
  EXPECT_EQ(state.vx, 0);

  // The second read goes into the same state, so the old press and hat angle must be overwritten,
  // not merely left unset.
  stick.Button(0, false);
  stick.Hat(0, SDL_HAT_CENTERED);
  ASSERT_TRUE(pin::ReadController(controller, state));
  EXPECT_EQ(state.buttons[0], 0);
  EXPECT_EQ(state.pov[0], pin::kPovCentred);
  pin::CloseController(controller);
}

TEST_F(JoystickTest, AxesADeviceLacksReadAsZero) {
  VirtualJoystick stick("Two Axes", 2, 1, 0);
  pin::Controller* controller = pin::OpenController(IndexOf("Two Axes"), false);
  ASSERT_NE(controller, nullptr);
  stick.Axis(0, 32767);
  pin::JoystickState state;
  ASSERT_TRUE(pin::ReadController(controller, state));
  EXPECT_EQ(state.x, 1000);
  EXPECT_EQ(state.z, 0);
  // Zero is the low end of the full range, so a missing axis differs from a centred one, which
  // would read 32768.
  EXPECT_EQ(state.rx, 0);
  EXPECT_EQ(state.slider[0], 0);
  pin::CloseController(controller);
}

TEST_F(JoystickTest, ForceFeedbackFailsWhereNoHapticDeviceOpens) {
  VirtualJoystick stick("Plain Stick", 2, 2, 0);
  const int32_t index = IndexOf("Plain Stick");
  // Asking for force feedback makes a haptic device a condition of opening; the same stick opens
  // once it is not asked for.
  EXPECT_EQ(pin::OpenController(index, true), nullptr);
  pin::Controller* controller = pin::OpenController(index, false);
  ASSERT_NE(controller, nullptr);
  EXPECT_FALSE(pin::HasForceFeedback(controller));
  // Without a haptic device the controller is still valid, and each effect call must answer with
  // its own failure value: no type, kNoEffect or false.
  EXPECT_FALSE(pin::FirstPeriodicEffect(controller).has_value());
  pin::EffectParameters p;
  EXPECT_EQ(pin::CreateEffect(controller, p), pin::kNoEffect);
  EXPECT_FALSE(pin::StartEffect(controller, 0));
  EXPECT_FALSE(pin::SetAutoCentre(controller, true));
  pin::CloseController(controller);
  EXPECT_EQ(pin::OpenController(99, false), nullptr);
}

TEST_F(JoystickTest, EffectsGoToTheHapticDeviceAndWithIt) {
  // Takes the place of the haptic device and notes the calls made to it. It is set up before the
  // listing because the forceFeedback flag there depends on the names it is given.
  testsupport::ScopedHapticRecorder recorder;
  recorder->hapticNames = {"Force Stick"};
  VirtualJoystick stick("Force Stick", 2, 2, 0);
  const std::vector<pin::ControllerInfo> list = pin::ListControllers();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].forceFeedback);
  pin::Controller* controller = pin::OpenController(list[0].deviceIndex, true);
  ASSERT_NE(controller, nullptr);
  // Opening sets the gain exactly once, to 100, the top of SDL's scale.
  ASSERT_EQ(recorder->Calls("gain").size(), 1u);
  EXPECT_EQ(recorder->Calls("gain")[0].effect, 100) << "the device gain is full";

  // The bits say which effects the device offers. With both sawtooth kinds present the rising one
  // is chosen.
  recorder->offered = SDL_HAPTIC_SAWTOOTHUP | SDL_HAPTIC_SAWTOOTHDOWN;
  EXPECT_EQ(pin::FirstPeriodicEffect(controller), pin::EffectType::SawtoothUp);
  EXPECT_FALSE(pin::SetAutoCentre(controller, true)) << "not offered";
  // The same open controller must now accept the call, so what the device offers is asked at the
  // time of the call and not remembered from opening.
  recorder->offered |= SDL_HAPTIC_AUTOCENTER;
  EXPECT_TRUE(pin::SetAutoCentre(controller, true));

  pin::EffectParameters p;
  p.magnitude = 10000;
  const pin::EffectId a = pin::CreateEffect(controller, p), b = pin::CreateEffect(controller, p);
  ASSERT_NE(a, pin::kNoEffect);
  EXPECT_TRUE(pin::StartEffect(controller, a));
  EXPECT_FALSE(pin::StartEffect(controller, 77)) << "an effect of no device";
  // One effect is destroyed by hand and the other left alive, so that closing has exactly one to
  // clean up.
  pin::DestroyEffect(controller, a);
  // Drops the calls noted so far; what remains afterwards comes from CloseController alone.
  recorder->calls.clear();
  pin::CloseController(controller);
  // Two calls are expected: the remaining effect is destroyed first, then the device is closed. A
  // third would mean that the effect already destroyed was freed again.
  ASSERT_EQ(recorder->calls.size(), 2u);
  EXPECT_EQ(recorder->calls[0].call, "destroy");
  EXPECT_EQ(recorder->calls[0].effect, b);
  EXPECT_EQ(recorder->calls[1].call, "close");
  EXPECT_EQ(recorder->open, 0);
}

}  // namespace
