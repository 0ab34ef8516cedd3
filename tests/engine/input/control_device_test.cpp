// The input module's control device on SDL's virtual joysticks, and its
// force feedback on recorded haptic calls (virtual joysticks have none):
// the exact effects a device receives.
#include "engine/input/control_device.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/checklist.h"
#include "engine/core/errors.h"
#include "engine/core/maths.h"
#include "engine/core/startup.h"
#include "engine/input/control_device_internal.h"
#include "engine/input/input.h"
#include "engine/input/input_module.h"
#include "engine/system/system.h"
#include "platform/input/joystick.h"
#include "tests/support/haptic_recorder.h"
#include "tests/support/virtual_joystick.h"

namespace {

using namespace engine;
using testsupport::VirtualJoystick;

// Runs the control device against virtual joysticks, with haptic calls captured by a recorder
// instead of reaching hardware. A test attaches its sticks first and then calls StartModule,
// because the device is already selected when the start returns. Joystick queries are checked
// against the raw axis, hat and button values set on a stick, force commands against the calls in
// recorder_. Failures are read from the shared EngineErrorRecord, which TakeError clears so that
// one command's error cannot be mistaken for the next one's.
class ControlDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    InitialiseCoreData();
    SetErrorHandler(&EngineErrorRecord());
    EngineErrorRecord().currentError = 0;
    // The recorder decides by name which stick has force feedback: "Force Stick" has it, while
    // "Plain Stick" and "Other Stick" do not.
    recorder_->hapticNames = {"Force Stick"};
  }

  // The module goes first, while the sticks and SDL's joystick subsystem still exist. recorder_ is
  // a member and so outlives this method, which lets it take the haptic calls made while the
  // device closes.
  void TearDown() override {
    input::Destructor();
    FreeChecklist();
    sticks_.clear();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  // The default shape goes past the module's limits on purpose: 40 buttons where 32 are read, and
  // 2 hats where indexes up to 3 are asked for. The returned reference stays valid when more
  // sticks are attached, since the vector holds pointers and growing it does not move the sticks
  // themselves.
  VirtualJoystick& Attach(const std::string& name, int axes = 10, int buttons = 40, int hats = 2) {
    sticks_.push_back(std::make_unique<VirtualJoystick>(name, axes, buttons, hats));
    EXPECT_TRUE(sticks_.back()->attached()) << SDL_GetError();
    return *sticks_.back();
  }

  // Starts the module as the engine does; without a window it has no
  // keyboard or mouse, which the control device does not need.
  void StartModule() {
    input::Constructor(nullptr);
    input::SetErrorHandler(&EngineErrorRecord());
    input::PassCoreData(&Core());
    // Drops any error recorded during the start, so the first TakeError of a test reports its own
    // command.
    EngineErrorRecord().currentError = 0;
  }

  static std::string DeviceName() {
    char* name = input::GetControlDeviceName(nullptr);
    // The text is copied before the engine string is freed, and a null name is kept distinct from
    // an empty one.
    std::string text = name ? name : "<null>";
    FreeString(name);
    return text;
  }

  static int32_t TakeError() {
    int32_t error = GetRunTimeError();
    EngineErrorRecord().currentError = 0;
    return error;
  }

  testsupport::ScopedHapticRecorder recorder_;
  std::vector<std::unique_ptr<VirtualJoystick>> sticks_;
};

TEST_F(ControlDeviceTest, WithoutADeviceQueriesReadAClearedState) {
  StartModule();
  EXPECT_EQ(input::ControlDeviceRecord().controlDevice, nullptr);
  EXPECT_EQ(DeviceName(), "");
  const struct {
    const char* name;
    int32_t (*query)();
  } queries[] = {{"up", input::JoystickUp},
                 {"right", input::JoystickRight},
                 {"x", input::GetJoystickX},
                 {"twist z", input::GetJoystickTwistZ},
                 {"slider d", input::GetJoystickSliderD},
                 {"fire a", input::JoystickFireA},
                 {"device x", input::GetControlDeviceX}};
  for (const auto& q : queries) EXPECT_EQ(q.query(), 0) << q.name;
  // Index 0 is valid, so the zeroed state shows through as angle 0, the same value as a hat pushed
  // up. Index 4 is out of range and gives -1 whether or not there is a device.
  EXPECT_EQ(input::GetJoystickHatAngle(0), 0) << "a cleared state's hat";
  EXPECT_EQ(input::GetJoystickHatAngle(4), -1);
  input::SetControlDevice("");
  EXPECT_EQ(TakeError(), 4001);
  // 50 is a valid magnitude, so 4101 can only come from the missing device.
  input::PlayForceAt0(50);
  EXPECT_EQ(TakeError(), 4101);
  input::StopAllForces();
  EXPECT_EQ(TakeError(), 4101);
  EXPECT_TRUE(recorder_->calls.empty());
}

TEST_F(ControlDeviceTest, QueriesReadTheSelectedDeviceInTheEngineUnits) {
  VirtualJoystick& stick = Attach("Plain Stick");
  StartModule();
  EXPECT_EQ(DeviceName(), "Plain Stick");
  EXPECT_EQ(input::ControlDeviceRecord().forceFeedback, 0);

  // The first three axes are positions scaled to -1000..1000, the other seven are twists and
  // sliders shifted to 0..65535. For example, raw 16384 on axis 6 gives 16384 + 32768 = 49152 for
  // slider A, and raw 0 on axis 5 gives 32768 for twist Z.
  const int16_t raw[10] = {-32768, 32767, 0, -32768, 32767, 0, 16384, -16384, 32767, -32768};
  for (int i = 0; i < 10; ++i) stick.Axis(i, raw[i]);
  EXPECT_EQ(input::GetJoystickX(), -1000);
  EXPECT_EQ(input::GetJoystickY(), 1000);
  EXPECT_EQ(input::GetJoystickZ(), 0);
  EXPECT_EQ(input::GetJoystickTwistX(), 0);
  EXPECT_EQ(input::GetJoystickTwistY(), 65535);
  EXPECT_EQ(input::GetJoystickTwistZ(), 32768);
  EXPECT_EQ(input::GetJoystickSliderA(), 49152);
  EXPECT_EQ(input::GetJoystickSliderB(), 16384);
  EXPECT_EQ(input::GetJoystickSliderC(), 65535);
  EXPECT_EQ(input::GetJoystickSliderD(), 0);
  EXPECT_EQ(input::GetControlDeviceX(), -1000);
  EXPECT_EQ(input::GetControlDeviceY(), 1000);
  EXPECT_EQ(input::GetControlDeviceZ(), 0);
  // The direction tests follow the positions above: x is -1000, so left, and y is 1000, so down,
  // because y grows downwards.
  EXPECT_EQ(input::JoystickLeft(), 1);
  EXPECT_EQ(input::JoystickRight(), 0);
  EXPECT_EQ(input::JoystickDown(), 1);
  EXPECT_EQ(input::JoystickUp(), 0);

  // Hat angles are hundredths of a degree clockwise from up, so up and right together is 45
  // degrees, or 4500.
  stick.Hat(0, SDL_HAT_RIGHTUP);
  EXPECT_EQ(input::GetJoystickHatAngle(0), 4500);
  EXPECT_EQ(input::GetJoystickHatAngle(1), -1) << "centred";
  EXPECT_EQ(input::GetJoystickHatAngle(3), -1) << "a hat the device lacks";
  EXPECT_EQ(input::GetJoystickHatAngle(-1), -1);
  EXPECT_EQ(input::GetJoystickHatAngle(4), -1);

  stick.Button(2, true);
  stick.Button(31, true);
  // Button 32 exists on the stick and is held, so the 0 read for it below comes from the module's
  // limit and not from the device.
  stick.Button(32, true);
  EXPECT_EQ(input::JoystickFireA(), 0);
  EXPECT_EQ(input::JoystickFireC(), 1);
  EXPECT_EQ(input::JoystickButton(2), 1);
  EXPECT_EQ(input::JoystickButton(31), 1);
  EXPECT_EQ(input::JoystickButton(32), 0) << "only buttons 0..31 are read";
  EXPECT_EQ(input::JoystickButton(-1), 0);
  stick.Button(2, false);
  EXPECT_EQ(input::JoystickFireC(), 0);
}

TEST_F(ControlDeviceTest, ForceFeedbackDevicesComeFirstAndNamesSelect) {
  Attach("Plain Stick");
  Attach("Force Stick");
  Attach("Other Stick");
  StartModule();
  // The force-feedback stick was attached second, so attachment order alone would have picked
  // "Plain Stick".
  EXPECT_EQ(DeviceName(), "Force Stick");
  EXPECT_EQ(input::ControlDeviceRecord().forceFeedback, 1);
  ASSERT_EQ(recorder_->Calls("autocenter").size(), 1u);
  // For an autocenter call the recorder keeps the strength in its effect field.
  EXPECT_EQ(recorder_->Calls("autocenter")[0].effect, 0) << "auto-centre off at selection";

  input::SetControlDevice("Plain Stick");
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(DeviceName(), "Plain Stick");
  EXPECT_EQ(input::ControlDeviceRecord().forceFeedback, 0);
  EXPECT_EQ(recorder_->open, 0) << "the force-feedback device was given up";
  // Not only the first device attached can be picked by name.
  input::SetControlDevice("Other Stick");
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(DeviceName(), "Other Stick");

  // An unknown name does not fall back to the device in use: the selection ends up empty and
  // queries read zeros again. A null name then repeats the choice made at the start.
  input::SetControlDevice("No Such Stick");
  EXPECT_EQ(TakeError(), 4001);
  EXPECT_EQ(input::ControlDeviceRecord().controlDevice, nullptr);
  EXPECT_EQ(input::GetJoystickX(), 0);
  input::SetControlDevice(nullptr);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(DeviceName(), "Force Stick");
}

TEST_F(ControlDeviceTest, ListsEveryDeviceMarkingForceFeedback) {
  Attach("Plain Stick");
  Attach("Force Stick");
  StartModule();
  // A stale count shows that listing starts the checklist over instead of appending to it.
  Core().checklistCount = 99;
  input::ListControlDevices();
  ASSERT_EQ(Core().checklistCount, 2);
  // Rows follow the order of attachment, unlike the selection, which prefers force feedback.
  EXPECT_STREQ(ChecklistRow(0)->text, "Plain Stick");
  EXPECT_EQ(ChecklistRow(0)->valueA, 0);
  EXPECT_STREQ(ChecklistRow(1)->text, "Force Stick");
  EXPECT_EQ(ChecklistRow(1)->valueA, 1);
  EXPECT_EQ(Core().checklistFlags[system::kChecklistFilledFlag], 1);
  EXPECT_EQ(Core().checklistFlags[system::kChecklistTextsFlag], 1);
  EXPECT_EQ(Core().checklistFlags[system::kChecklistValuesFlag], 1);
}

// Starts each test with a force-feedback device selected and an empty call list. A force command
// normally leaves two recorded calls, one that makes or updates the effect and one that runs it,
// and Sent checks that pair and consumes it.
class ForceFeedbackTest : public ControlDeviceTest {
 protected:
  void SetUp() override {
    ControlDeviceTest::SetUp();
    Attach("Force Stick");
    StartModule();
    ASSERT_EQ(input::ControlDeviceRecord().forceFeedback, 1);
    // Selecting the device has already recorded its auto-centre call, which would upset the counts
    // in Sent.
    recorder_->calls.clear();
  }

  // The one effect the last command sent, after checking it was started.
  SDL_HapticEffect Sent(const char* call = "new") {
    const auto& calls = recorder_->calls;
    EXPECT_EQ(calls.size(), 2u);
    // ASSERT macros need a void function, so the size is tested by hand before the calls are
    // indexed.
    if (calls.size() != 2u) return {};
    EXPECT_EQ(calls[0].call, call);
    EXPECT_EQ(calls[1].call, "run");
    EXPECT_EQ(calls[1].effect, calls[0].effect);
    // calls is a reference to the recorder's own list, so the effect has to be copied out before
    // the list is cleared.
    SDL_HapticEffect effect = calls[0].data;
    recorder_->calls.clear();
    return effect;
  }
};

TEST_F(ForceFeedbackTest, PushesFromTheFourSides) {
  // PlayForceAt180 has to stay first: the check of effects[0] below relies on it making the first
  // of the four effects.
  const struct {
    void (*play)(int32_t);
    int32_t direction;
  } pushes[] = {{input::PlayForceAt180, 18000},
                {input::PlayForceAt0, 0},
                {input::PlayForceAt90, 9000},
                {input::PlayForceAt270, 27000}};
  for (const auto& push : pushes) {
    push.play(50);
    SDL_HapticEffect e = Sent();
    EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(e.constant.direction.type, SDL_HAPTIC_POLAR);
    EXPECT_EQ(e.constant.direction.dir[0], push.direction);
    EXPECT_EQ(e.constant.length, 100u) << "0.1 s";
    // Half of the full level 32767 is 16383.5, rounded to 16384.
    EXPECT_EQ(e.constant.level, 16384);
  }
  // Each side keeps its own effect, updated and restarted the next time.
  const int first = recorder_->nextEffect - 4;
  input::PlayForceAt180(100);
  SDL_HapticEffect e = Sent("update");
  EXPECT_EQ(e.constant.level, 32767);
  EXPECT_EQ(input::ControlDeviceRecord().effects[0], first);
  input::PlayForceAt180(101);
  EXPECT_EQ(TakeError(), 4102);
  input::PlayForceAt180(-1);
  EXPECT_EQ(TakeError(), 4102);
  EXPECT_TRUE(recorder_->calls.empty());
}

TEST_F(ForceFeedbackTest, ForceAtAngleChecksItsArgumentsInOrder) {
  // The rows with several bad arguments fix the order: magnitude (4102), then angle (4104), then
  // duration (4103). So 50, -1, -1 reports the angle, and 101, -5, -5 the magnitude.
  const struct {
    int32_t magnitude, angle, duration, error;
  } refused[] = {{50, 400, 1000, 4104}, {150, 400, 1000, 4102}, {50, 90, -1, 4103},
                 {50, -1, -1, 4104},    {-1, 90, 10, 4102},     {101, -5, -5, 4102}};
  for (const auto& c : refused) {
    input::PlayForceAtAngle(c.magnitude, c.angle, c.duration);
    EXPECT_EQ(TakeError(), c.error) << c.magnitude << " " << c.angle << " " << c.duration;
  }
  EXPECT_TRUE(recorder_->calls.empty()) << "nothing plays";

  input::PlayForceAtAngle(100, 360, 1500);
  SDL_HapticEffect e = Sent();
  EXPECT_EQ(e.constant.direction.dir[0], 0) << "360 degrees is north";
  EXPECT_EQ(e.constant.length, 1550u) << "1500 ms plays for 1.55 s";
  EXPECT_EQ(e.constant.level, 32767);
  input::PlayForceAtAngle(0, 45, 0);
  e = Sent("update");
  EXPECT_EQ(e.constant.direction.dir[0], 4500);
  EXPECT_EQ(e.constant.length, SDL_HAPTIC_INFINITY) << "0 plays without end";
  EXPECT_EQ(e.constant.level, 0);
  EXPECT_EQ(TakeError(), 0);

  input::PlayConstantForce(25, 2147483647);
  // "new" is expected although a force at an angle has played, because the constant force has an
  // effect of its own.
  e = Sent();
  EXPECT_EQ(e.constant.direction.dir[0], 0);
  // 50 ms is added to finite durations, and 2147483647 + 50 no longer fits an int32_t. The length
  // stops at 4294967 ms, which is 2^32 microseconds in whole milliseconds, and stays clear of
  // SDL_HAPTIC_INFINITY.
  EXPECT_EQ(e.constant.length, 4294967u) << "the longest duration that is not endless";
  EXPECT_EQ(e.constant.level, 8192);
}

TEST_F(ForceFeedbackTest, PeriodicForcesTakeTheDevicesFirstWave) {
  input::PlayPeriodicForceFast(30, 0);
  SDL_HapticEffect e = Sent();
  EXPECT_EQ(e.type, SDL_HAPTIC_SINE);
  EXPECT_EQ(e.periodic.period, 50);
  EXPECT_EQ(e.periodic.magnitude, 9830);
  EXPECT_EQ(e.periodic.offset, 0);
  EXPECT_EQ(e.periodic.phase, 0);
  EXPECT_EQ(e.periodic.direction.type, SDL_HAPTIC_POLAR);
  EXPECT_EQ(e.periodic.direction.dir[0], 0);
  EXPECT_EQ(e.periodic.length, SDL_HAPTIC_INFINITY);

  // With no sine on offer, the triangle is preferred to the falling sawtooth.
  recorder_->offered = SDL_HAPTIC_SAWTOOTHDOWN | SDL_HAPTIC_TRIANGLE;
  input::PlayPeriodicForceSlow(100, 250);
  e = Sent();
  EXPECT_EQ(e.type, SDL_HAPTIC_TRIANGLE);
  EXPECT_EQ(e.periodic.period, 100);
  EXPECT_EQ(e.periodic.length, 300u);
  EXPECT_EQ(e.periodic.magnitude, 32767);

  recorder_->offered = SDL_HAPTIC_CONSTANT;
  input::PlayPeriodicForceSlow(100, 250);
  EXPECT_TRUE(recorder_->calls.empty()) << "no periodic effect on the device: nothing plays";
  EXPECT_EQ(TakeError(), 0);
  // The device still offers no wave here, so the duration is checked even when nothing could play.
  input::PlayPeriodicForceFast(50, -3);
  EXPECT_EQ(TakeError(), 4103);
}

TEST_F(ForceFeedbackTest, DamperActsAlongBothDiagonals) {
  input::PlayDamperForce(40, 2000);
  const auto sent = recorder_->Calls("new");
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(recorder_->Calls("run").size(), 2u);
  // The damper is two effects pointing opposite ways, one with its right side filled in and the
  // other with its left, so together they resist movement in both directions.
  const SDL_HapticCondition& ahead = sent[0].data.condition;
  const SDL_HapticCondition& behind = sent[1].data.condition;
  EXPECT_EQ(ahead.type, SDL_HAPTIC_DAMPER);
  EXPECT_EQ(ahead.length, 2050u);
  EXPECT_EQ(ahead.direction.type, SDL_HAPTIC_CARTESIAN);
  EXPECT_EQ(ahead.direction.dir[0], 1);
  EXPECT_EQ(behind.direction.dir[0], -1);
  for (int axis = 0; axis < 2; ++axis) {
    // Coefficient 40 x 50 = 2000 of 10000; saturation full on its side.
    EXPECT_EQ(ahead.right_coeff[axis], 6553) << axis;
    EXPECT_EQ(ahead.right_sat[axis], 65535) << axis;
    EXPECT_EQ(ahead.left_coeff[axis], 0) << axis;
    EXPECT_EQ(ahead.left_sat[axis], 0) << axis;
    EXPECT_EQ(behind.left_coeff[axis], 6553) << axis;
    EXPECT_EQ(behind.left_sat[axis], 65535) << axis;
    EXPECT_EQ(behind.right_coeff[axis], 0) << axis;
    EXPECT_EQ(ahead.deadband[axis], 0) << axis;
    EXPECT_EQ(ahead.center[axis], 0) << axis;
  }
  // The second diagonal only follows a first that played.
  recorder_->calls.clear();
  // Refusing both calls makes the first diagonal fail for good: its update is turned down and so
  // is the replacement. A single "update" then shows that the second diagonal was not attempted.
  recorder_->refuseUpdates = true;
  recorder_->refuseNewEffects = true;
  input::PlayDamperForce(40, 2000);
  EXPECT_EQ(recorder_->Calls("update").size(), 1u);
  EXPECT_TRUE(recorder_->Calls("run").empty());
}

TEST_F(ForceFeedbackTest, ARefusedUpdateMakesTheEffectAgain) {
  input::PlayConstantForce(10, 100);
  const int first = recorder_->calls[0].effect;
  recorder_->calls.clear();
  recorder_->refuseUpdates = true;
  input::PlayConstantForce(20, 100);
  const auto& calls = recorder_->calls;
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].call, "update");
  EXPECT_EQ(calls[1].call, "destroy");
  EXPECT_EQ(calls[1].effect, first);
  EXPECT_EQ(calls[2].call, "new");
  EXPECT_EQ(calls[2].data.constant.level, 6553);
  EXPECT_EQ(calls[3].call, "run");
  EXPECT_EQ(calls[3].effect, calls[2].effect);
  // The replacement's id must be stored in the slot, or the next command would update the
  // destroyed effect.
  EXPECT_EQ(input::ControlDeviceRecord().effects[6], calls[2].effect);
}

TEST_F(ForceFeedbackTest, StopAutoCentreAndDeviceChangesReachTheEffects) {
  input::PlayForceAt0(10);
  input::PlayConstantForce(10, 0);
  recorder_->calls.clear();
  input::StopAllForces();
  // One stop for each effect made so far, the timed push and the endless constant force.
  ASSERT_EQ(recorder_->Calls("stop").size(), 2u);
  input::ForceAutoCenterOn();
  input::ForceAutoCenterOff();
  const auto centre = recorder_->Calls("autocenter");
  ASSERT_EQ(centre.size(), 2u);
  EXPECT_EQ(centre[0].effect, 100);
  EXPECT_EQ(centre[1].effect, 0);

  // Selecting again gives up the old device and its effects with it; the
  // next command makes its effect afresh on the new device.
  recorder_->calls.clear();
  input::SetControlDevice("Force Stick");
  // Naming the device already in use is no shortcut: both effects are destroyed, it is closed once
  // and then opened again.
  EXPECT_EQ(recorder_->Calls("destroy").size(), 2u);
  EXPECT_EQ(recorder_->Calls("close").size(), 1u);
  EXPECT_EQ(recorder_->open, 1);
  // Ids from the closed device mean nothing on the new one, so the slots must be emptied for the
  // next command to create its effect instead of updating.
  for (platform::input::EffectId effect : input::ControlDeviceRecord().effects)
    EXPECT_EQ(effect, platform::input::kNoEffect);
  recorder_->calls.clear();
  input::PlayForceAt0(10);
  EXPECT_EQ(recorder_->Calls("new").size(), 1u);
  EXPECT_TRUE(recorder_->Calls("update").empty());

  // TearDown calls the destructor again after this, so a second call has to be harmless.
  input::Destructor();
  EXPECT_EQ(recorder_->open, 0);
  EXPECT_EQ(input::ControlDeviceRecord().forceFeedback, 0);
}

}  // namespace
