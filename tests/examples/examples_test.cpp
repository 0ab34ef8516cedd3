// The example programs as a user runs them: each started headless (the
// offscreen video driver, silent audio) for a few frames, its screen saved
// by the program itself and checked here pixel by pixel. And the install
// as a user meets it: the project installed under a prefix of the test's
// own, the examples and a small program built there against the installed
// package (with CMake and with pkg-config) and run, before and after the
// package is moved.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/imagefile/imagefile.h"
#include "tests/support/room_level.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::RunCommand;

// How long a program is waited for until the event a test needs (its exit,
// a line it says): the examples take seconds, but under the sanitizers on
// two cores shared with other tests each may take a minute or more, so the
// bound is far beyond that and only a program that hangs meets it.
constexpr int kProgramBoundMs = 300000;
// How long a configure or a build of a few programs against the package is
// waited for, on the same terms.
constexpr int kBuildBoundMs = 600000;

// The examples' own environment: the sanitizers' settings of the test
// command, the leak scan at exit included (the engine stops itself when a
// program returns from main).
const std::vector<std::string> kRun = {"ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"};

std::string BinDir() { return std::getenv("VANTREL_BIN_DIR"); }
std::string Example(const std::string& name) { return BinDir() + "/example_" + name; }

// The command with its standard error joined to its output.
std::vector<std::string> BothStreams(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
  return argv;
}

// A UDP port of the loopback address that no one uses now; 0 when none.
uint16_t FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }
int Channel(uint32_t c, int shift) { return static_cast<int>(c >> shift & 0xFF); }
bool Near(uint32_t a, uint32_t b, int tolerance = 8) {
  for (int shift : {0, 8, 16})
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  return true;
}

// A saved screen. The image a screen is grabbed into may be larger than
// the screen (its texture's size), the screen stretched over it: places are
// given in screen pixels (640 x 480) and counts in the picture's.
struct Shot {
  platform::imagefile::DecodedImage image;
  uint32_t X(uint32_t x) const { return x * image.width / 640; }
  uint32_t Y(uint32_t y) const { return y * image.height / 480; }
  uint32_t Pixel(uint32_t x, uint32_t y) const { return image.pixels[y * image.width + x] & 0xFFFFFF; }
  uint32_t At(uint32_t x, uint32_t y) const { return Pixel(X(x), Y(y)); }
  // Picture pixels of the screen rectangle near colour.
  int Count(uint32_t colour, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, int tolerance = 8) const {
    int n = 0;
    for (uint32_t y = Y(y1); y < Y(y2); ++y)
      for (uint32_t x = X(x1); x < X(x2); ++x) n += Near(Pixel(x, y), colour, tolerance) ? 1 : 0;
    return n;
  }
  int Size() const { return static_cast<int>(image.width * image.height); }
};

class ExamplesTest : public ::testing::Test {
 protected:
  // Runs the example in the test's folder; its screen after the frames
  // (what it said in output_).
  Shot Run(const std::string& name, std::vector<std::string> arguments = {}, int frames = 30) {
    std::vector<std::string> argv = {Example(name)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(std::to_string(frames));
    const std::string file = folder_.File(name + std::to_string(frames) + ".bmp");
    argv.push_back(file);
    output_.clear();
    EXPECT_EQ(RunCommand(BothStreams(argv), kRun, kProgramBoundMs, &output_), 0) << name << ": " << output_;
    return Read(file);
  }
  static Shot Read(const std::string& file) {
    Shot shot;
    EXPECT_TRUE(platform::imagefile::DecodeImageFile(file, &shot.image)) << file;
    EXPECT_GE(shot.image.width, 640u);
    EXPECT_GE(shot.image.height, 480u / 2);
    if (shot.image.pixels.size() != size_t{shot.image.width} * shot.image.height || shot.image.width == 0) {
      shot.image.width = 640;
      shot.image.height = 480;
      shot.image.pixels.assign(640 * 480, 0);
    }
    return shot;
  }
  void SetUp() override { fs::current_path(folder_.path()); }

  testsupport::TempFolder folder_{"examples"};
  std::string output_;
};

// The brightest red of the screen rectangle: the lit yellow of the checker
// where the rectangle holds one of its squares.
int BrightestRed(const Shot& shot, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  int brightest = 0;
  for (uint32_t y = shot.Y(y1); y < shot.Y(y2); ++y)
    for (uint32_t x = shot.X(x1); x < shot.X(x2); ++x) brightest = std::max(brightest, Channel(shot.Pixel(x, y), 16));
  return brightest;
}

TEST_F(ExamplesTest, TheCubeTurnsLitAndTexturedBeforeTheBackdrop) {
  const Shot shot = Run("cube", {}, 20);
  const uint32_t backdrop = Rgb(20, 30, 60);
  EXPECT_TRUE(Near(shot.At(5, 5), backdrop)) << std::hex << shot.At(5, 5);
  EXPECT_FALSE(Near(shot.At(320, 240), backdrop)) << "the cube in the middle";
  // Both colours of the checker, lit: reds and yellows on the faces.
  int red = 0, yellow = 0;
  for (uint32_t y = shot.Y(140); y < shot.Y(340); ++y)
    for (uint32_t x = shot.X(220); x < shot.X(420); ++x) {
      const uint32_t c = shot.Pixel(x, y);
      const int r = Channel(c, 16), g = Channel(c, 8), b = Channel(c, 0);
      red += r > 60 && g < r / 2 && b < r / 2;
      yellow += r > 60 && g > r / 2 && b < g / 2;
    }
  EXPECT_GT(red, 500);
  EXPECT_GT(yellow, 500);

  // Lit by the light beside the camera: after 20 frames (19 degrees turned)
  // the face towards the camera is bright, the face turned away on the
  // right in shade.
  const int front = BrightestRed(shot, 260, 220, 330, 300), side = BrightestRed(shot, 385, 220, 400, 300);
  EXPECT_GT(front, 200);
  EXPECT_LT(side, front - 60) << "the side face as bright as the front one: " << side;

  // Turning: 40 frames later the picture of the cube is another.
  const Shot later = Run("cube", {}, 60);
  int changed = 0, area = 0;
  for (uint32_t y = shot.Y(140); y < shot.Y(370); ++y)
    for (uint32_t x = shot.X(200); x < shot.X(440); ++x, ++area)
      changed += !Near(shot.Pixel(x, y), later.Pixel(x, y), 30);
  EXPECT_GT(changed, area / 10);
}

TEST_F(ExamplesTest, TheTerrainLiesUnderFogWithParticlesAboveIt) {
  const Shot shot = Run("terrain");
  const uint32_t sky = Rgb(150, 170, 200);
  EXPECT_TRUE(Near(shot.At(320, 2), sky)) << std::hex << shot.At(320, 2);
  // The near ground is grass or earth, barely fogged; the far ground fades
  // into the fog's colour.
  const uint32_t near = shot.At(320, 470);
  EXPECT_FALSE(Near(near, sky, 30)) << std::hex << near;
  EXPECT_GT(Channel(near, 8), Channel(near, 0)) << "green or brown, not sky-blue";
  // The far ground, just under the hills' tops, fades into the fog's
  // colour: nearer the sky than the near ground is.
  auto from_sky = [&](uint32_t c) {
    int d = 0;
    for (int shift : {0, 8, 16}) d += std::abs(Channel(c, shift) - Channel(sky, shift));
    return d;
  };
  for (uint32_t x : {100u, 320u, 540u}) {
    uint32_t top = 0;
    while (top < 470 && Near(shot.At(x, top), sky, 4)) ++top;
    ASSERT_LT(top, 300u) << "ground in column " << x;
    const uint32_t far = shot.At(x, top + 5);
    EXPECT_LT(from_sky(far), from_sky(near) * 3 / 4)
        << "column " << x << std::hex << ": far " << far << ", near " << near;
  }
  // The particles: points of the emitter's warm yellow over the hills.
  EXPECT_GT(shot.Count(Rgb(255, 220, 120), 0, 0, 640, 480, 12), 20);
}

TEST_F(ExamplesTest, TheLevelIsWalkedInsideItsWalls) {
  const std::string archive = folder_.File("room.pk3");
  testsupport::room::WriteRoomArchive(archive, testsupport::room::RoomLevel().Build());
  // 150 frames walk 45 units: without the walls the camera would have left
  // the room (23 units across) and seen the black outside.
  const Shot shot = Run("level", {archive, "maps/room.bsp"}, 150);
  const int black = shot.Count(0, 0, 0, 640, 480, 4);
  EXPECT_LT(black, shot.Size() / 100) << "the camera stays in the room";
  int walls = 0;
  for (uint32_t colour : {testsupport::room::kFloor, testsupport::room::kWallColour, testsupport::room::kStepColour,
                          testsupport::room::kWater})
    walls += shot.Count(testsupport::room::Lit(colour) & 0xFFFFFF, 0, 0, 640, 480, 4) +
             shot.Count(colour & 0xFFFFFF, 0, 0, 640, 480, 4);
  EXPECT_GT(walls, shot.Size() / 2);
}

TEST_F(ExamplesTest, TextImagesAndASpriteAreDrawnAndTheSoundPlays) {
  const Shot shot = Run("sprites", {}, 20);
  EXPECT_TRUE(Near(shot.At(460, 330), Rgb(40, 80, 220))) << "the pasted panel";
  EXPECT_GT(shot.Count(Rgb(255, 255, 255), 20, 20, 320, 52, 40), 50) << "the text";
  EXPECT_GT(shot.Count(Rgb(230, 40, 40), 0, 200, 640, 232), 200) << "the sprite";
  EXPECT_EQ(shot.Count(0, 0, 0, 640, 480, 0), 0) << "the sprite's black is transparent";
  // The program says so when its sound was loaded and plays (on OpenAL's
  // silent output device).
  EXPECT_EQ(output_, "sprites: example-beep.wav playing\n");
}

// On a free port: another pair of players on this machine (another run of
// the tests) plays on its own.
TEST_F(ExamplesTest, TwoPlayersExchangeMessagesOnTheLoopback) {
  const std::string port = std::to_string(FreeUdpPort());
  ASSERT_NE(port, "0");
  ChildProcess host, guest;
  ASSERT_TRUE(host.StartPiped({Example("players"), "host", port, "10", folder_.File("host.bmp")}, kRun));
  std::string line;
  ASSERT_TRUE(host.ReadLine(&line, kProgramBoundMs));
  EXPECT_EQ(line, "host: in the session");
  ASSERT_TRUE(guest.StartPiped({Example("players"), "join", port, "10", folder_.File("guest.bmp")}, kRun));
  ASSERT_TRUE(guest.ReadLine(&line, kProgramBoundMs));
  EXPECT_EQ(line, "guest: in the session");
  ASSERT_TRUE(guest.ReadLine(&line, kProgramBoundMs));
  EXPECT_EQ(line, "guest received: hello, guest");
  ASSERT_TRUE(host.ReadLine(&line, kProgramBoundMs));
  EXPECT_EQ(line, "host received: hello, host");
  int status = -1;
  ASSERT_TRUE(guest.WaitForExit(kProgramBoundMs, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(host.WaitForExit(kProgramBoundMs, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const char* name : {"host.bmp", "guest.bmp"}) {
    const Shot shot = Read(folder_.File(name));
    EXPECT_TRUE(Near(shot.At(600, 400), Rgb(0, 60, 0))) << name;
    EXPECT_GT(shot.Count(Rgb(255, 255, 255), 20, 20, 300, 50, 40), 30) << name << ": the message received";
  }
}

// What a programmer sees when things go wrong: no display ends the start
// in one line, a wrong call is traced with its number, name and command.
TEST_F(ExamplesTest, FailuresAreToldInOneLine) {
  std::string output;
  // A start that hangs without a display is caught by the command's time-out.
  EXPECT_EQ(RunCommand(BothStreams({"/usr/bin/env", "-u", "DISPLAY", "-u", "SDL_VIDEODRIVER", "-u", "WAYLAND_DISPLAY",
                                    Example("cube"), "5", folder_.File("none.bmp")}),
                       kRun, kProgramBoundMs, &output),
            1);
  EXPECT_EQ(output, "example_cube: no X display found: DISPLAY is not set\n");

  output.clear();
  EXPECT_EQ(RunCommand(BothStreams({Example("level"), folder_.File("missing.pk3"), "maps/room.bsp", "5",
                                    folder_.File("l.bmp")}),
                       {kRun[0], "VANTREL_TRACE=engine"}, kProgramBoundMs, &output),
            1);
  EXPECT_NE(output.find("[engine] error 7151 (BSPLevelNotLoaded) in LoadBSP\n"), std::string::npos) << output;
}

// The engine installed as packagers and users without root install it,
// with `cmake --install build --prefix P` for a P the build was not
// configured for, once; then, against that package alone, the installed
// examples and a small program (tests/examples/installed_program.cpp) built
// with the CMake package, and the program with pkg-config too, as the
// README shows, and through CMake's pkg-config module, and run: text drawn
// (its pixels read back), a sound and a piece of music loaded, the media
// folder found. The package is then moved
// (a tarball unpacked elsewhere) and programs built against it there run
// the same. A program built before the move finds no module anywhere: each
// of its text, sound, music and dialog commands records its module's
// error, and the trace names every folder searched.
class InstalledPackageTest : public ExamplesTest {
 protected:
  // The program built both ways and the examples built against the package
  // at prefix, into folder tag; false when a build failed. The first build
  // compiles every example and links those the test runs (the cube and the
  // sprites: the others link the same target the same way, and each link
  // of the sanitizers' libraries costs seconds), and links the program a
  // third way, through CMake's pkg-config module. A later one reads the
  // examples' CMake file but builds the program alone: the examples link
  // the very target the program links (the package's, found once by the
  // project), so the program's run tells what theirs would.
  bool BuildAgainst(const std::string& prefix, const std::string& tag, bool first) {
    const std::string project = folder_.File(tag), source = std::getenv("VANTREL_SOURCE_DIR");
    fs::create_directories(project);
    fs::copy_file(source + "/tests/examples/installed_program.cpp", project + "/installed_program.cpp");
    fs::copy_file(prefix + "/share/doc/vantrel/examples/example_run.h", project + "/example_run.h");
    // The README's four lines, and the installed examples beside them; in
    // the first build the program once more through CMake's pkg-config
    // module, whose imported target puts every flag of the file that is not
    // a -l library before the libraries.
    std::ofstream(project + "/CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.25)\n"
           "project(installed LANGUAGES CXX)\n"
           "find_package(Vantrel 1.0 REQUIRED)\n"
           "add_executable(installed_program installed_program.cpp)\n"
           "target_link_libraries(installed_program PRIVATE Vantrel::Engine)\n"
        << (first ? "find_package(PkgConfig REQUIRED)\n"
                    "pkg_check_modules(V REQUIRED IMPORTED_TARGET vantrel)\n"
                    "add_executable(installed_program_pkg installed_program.cpp)\n"
                    "target_link_libraries(installed_program_pkg PRIVATE PkgConfig::V)\n"
                  : "")
        << "add_subdirectory(" << prefix << "/share/doc/vantrel/examples examples)\n";
    // pkg-config's way, as the README gives it, beside CMake's.
    ChildProcess pkgConfig;
    const std::string pcLog = project + "/pkg-config.log";
    if (!pkgConfig.Start({"/bin/sh", "-c",
                          "cd \"$0\" && exec c++ installed_program.cpp -o installed_program_pc "
                          "$(pkg-config --cflags --libs vantrel) >pkg-config.log 2>&1",
                          project},
                         {"PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig"}))
      return false;
    std::string output;
    std::vector<std::string> targets = {"installed_program"};
    if (first) {
      targets.insert(targets.end(), {"installed_program_pkg", "example_sprites", "example_cube"});
      for (const char* example : {"terrain", "level", "players"})
        targets.push_back(std::string("examples/CMakeFiles/example_") + example + ".dir/" + example + ".cpp.o");
    }
    std::vector<std::string> build = {"cmake", "--build", project + "/build", "--target"};
    build.insert(build.end(), targets.begin(), targets.end());
    const bool built = RunCommand(BothStreams({"cmake", "-S", project, "-B", project + "/build", "-G", "Ninja",
                                               "-DCMAKE_PREFIX_PATH=" + prefix}),
                                  {"PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig"}, kBuildBoundMs, &output) == 0 &&
                       RunCommand(BothStreams(build), {}, kBuildBoundMs, &output) == 0;
    EXPECT_TRUE(built) << tag << ": " << output;
    int status = -1;
    EXPECT_TRUE(pkgConfig.WaitForExit(kBuildBoundMs, &status));
    std::ifstream log(pcLog);
    const std::string pcOutput((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tag << ", pkg-config: " << pcOutput;
    return built && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Runs a program built by BuildAgainst; what it said, its screen in shot.
  std::string RunProgram(const std::string& program, Shot* shot, std::vector<std::string> extra = {},
                         std::vector<std::string> prefix = {}, std::vector<std::string> environment = {}) {
    const std::string file = folder_.File(fs::path(program).filename().string() + ".bmp");
    std::vector<std::string> argv = prefix;
    argv.push_back(program);
    argv.push_back(file);
    argv.insert(argv.end(), extra.begin(), extra.end());
    environment.push_back(kRun[0]);
    std::string output;
    EXPECT_EQ(RunCommand(argv, environment, kProgramBoundMs, &output), 0) << program << ": " << output;
    if (shot != nullptr) *shot = Read(file);
    return output;
  }

  // The program (built each way) and, in the first build, the sprites
  // example drew their text, loaded their sound and music and found the
  // media folder.
  void ExpectEverythingFound(const std::string& project, bool first) {
    std::vector<std::string> programs = {"/build/installed_program", "/installed_program_pc"};
    if (first) programs.push_back("/build/installed_program_pkg");
    for (const std::string& program : programs) {
      SCOPED_TRACE(project + program);
      Shot shot;
      const std::string said = RunProgram(project + program, &shot);
      int width = 0;
      int errors[6] = {-1, -1, -1, -1, -1, -1};
      EXPECT_EQ(std::sscanf(said.c_str(), "text %d %d %d %d %d %d %d", &errors[0], &width, &errors[1], &errors[2],
                            &errors[3], &errors[4], &errors[5]),
                7)
          << said;
      for (int error : errors) EXPECT_EQ(error, 0) << said;
      EXPECT_GT(width, 40) << said;
      EXPECT_NE(said.find("\nsound 0\nmusic 0\nmedia 1\n"), std::string::npos) << said;
      EXPECT_GT(shot.Count(Rgb(255, 255, 255), 0, 0, 200, 50, 40), 50) << "the text";
    }
    if (!first) return;
    output_.clear();
    std::vector<std::string> argv = {project + "/build/examples/example_sprites", "5", folder_.File("sprites.bmp")};
    EXPECT_EQ(RunCommand(BothStreams(argv), kRun, kProgramBoundMs, &output_), 0) << output_;
    EXPECT_EQ(output_, "sprites: example-beep.wav playing\n");
    EXPECT_GT(Read(folder_.File("sprites.bmp")).Count(Rgb(255, 255, 255), 20, 20, 320, 52, 40), 50) << "the text";
  }
};

TEST_F(InstalledPackageTest, ProgramsFindTheModulesAndMediaOfThePackageWhereverItLies) {
  const std::string build = std::getenv("VANTREL_BUILD_DIR");
  const std::string installed = std::getenv("VANTREL_INSTALLED_HOME");
  const std::string prefix = folder_.File("first");
  ASSERT_NE(prefix, std::string(std::getenv("VANTREL_INSTALL_PREFIX")));
  std::string output;
  ASSERT_EQ(RunCommand(BothStreams({"cmake", "--install", build, "--prefix", prefix}), {}, kBuildBoundMs, &output), 0)
      << output;
  // The headers come from the installed folder, not from the checkout.
  const std::string examples = prefix + "/share/doc/vantrel/examples";
  for (const char* file : {"CMakeLists.txt", "example_run.h", "cube.cpp", "players.cpp"})
    EXPECT_TRUE(fs::exists(examples + "/" + file)) << file;
  EXPECT_TRUE(fs::exists(prefix + "/include/vantrel/engine/calls/call_layer.h"));
  // The pkg-config file names its folders from its own place, and carries
  // the engine's libraries.
  output.clear();
  ASSERT_EQ(RunCommand({"pkg-config", "--cflags", "--libs", "vantrel"},
                       {"PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig"}, kProgramBoundMs, &output),
            0);
  EXPECT_NE(output.find("-std=c++20 -I" + prefix + "/lib/pkgconfig/../../include/vantrel"), std::string::npos)
      << output;
  EXPECT_NE(output.find("-lvantrel-engine -lvantrel-level-decoders -lvantrel-platform"), std::string::npos) << output;

  ASSERT_TRUE(BuildAgainst(prefix, "built", true));
  ExpectEverythingFound(folder_.File("built"), true);
  // The cube too, built from the installed examples.
  output.clear();
  ASSERT_EQ(
      RunCommand(BothStreams({folder_.File("built") + "/build/examples/example_cube", "5", folder_.File("cube.bmp")}),
                 kRun, kProgramBoundMs, &output),
      0)
      << output;
  EXPECT_FALSE(Near(Read(folder_.File("cube.bmp")).At(320, 240), Rgb(20, 30, 60))) << "the cube drawn";

  // Moved: built there, found there.
  const std::string moved = folder_.File("moved");
  fs::rename(prefix, moved);
  ASSERT_TRUE(BuildAgainst(moved, "rebuilt", false));
  ExpectEverythingFound(folder_.File("rebuilt"), false);

  // Built before the move, a program finds no module in any folder it
  // searches: the package's is gone. A module in the folder the engine was
  // configured for (an engine installed on this machine) must not stand in
  // for the missing ones: as root (as CI runs) that folder is hidden under
  // an empty file system in a mount namespace of the program's own.
  std::vector<std::string> hide;
  if (fs::exists(installed)) {
    if (geteuid() != 0) GTEST_SKIP() << "modules are installed in " << installed << " and only root can hide them";
    hide = {"unshare", "--mount", "/bin/sh", "-c", "mount -t tmpfs -o size=64k none \"$0\" && exec \"$@\"", installed};
  }
  for (const char* program : {"/build/installed_program", "/installed_program_pc"}) {
    SCOPED_TRACE(program);
    const std::string path = folder_.File("built") + program;
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    argv.insert(argv.end(), hide.begin(), hide.end());
    const std::string said =
        RunProgram(path, nullptr, {"dialog"}, argv, {"VANTREL_TRACE=fonts,audio,media,dialog,engine"});
    EXPECT_NE(said.find("text 9701 0 9701 9701 9701 9701 9701\nsound 3002\nmusic 3502\nmedia 0\ndialog 9701 9701\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("[engine] error 9701 (LibraryNotLoaded) in ShowMessageBox\n"), std::string::npos) << said;
    EXPECT_NE(said.find("[engine] LoadMusic could not load \"installed-program.wav\": the music module cannot be "
                        "loaded\n"),
              std::string::npos)
        << said;
    const std::string beside = fs::path(path).parent_path().string() + "/";
    for (const char* module : {"fonts] cannot load vantrel-fonts.so: ", "audio] cannot load vantrel-audio.so: ",
                               "media] cannot load vantrel-media.so: ", "dialog] cannot load vantrel-dialog.so: "}) {
      const size_t at = said.find(std::string("[") + module);
      ASSERT_NE(at, std::string::npos) << module << said;
      const std::string line = said.substr(at, said.find('\n', at) - at);
      const std::string searched = line.substr(line.find(".so: ") + 5);
      EXPECT_EQ(searched.rfind(beside + ": not there; " + prefix + "/", 0), 0u) << line;
      EXPECT_NE(searched.find("/lib/vantrel/: no such folder; " + installed + "/: "), std::string::npos) << line;
    }
  }
}

// The headers installed for programs are the call layer and what it
// includes: commands, never a module's internals or its protocol entries.
TEST_F(ExamplesTest, ThePublicHeadersHoldNoInternals) {
  const std::string source = std::getenv("VANTREL_SOURCE_DIR");
  std::string output;
  ASSERT_EQ(RunCommand(BothStreams({"cmake", "-DSOURCE_DIR=" + source, "-DROOT=engine/calls/call_layer.h", "-P",
                                    source + "/scripts/public_headers.cmake"}),
                       {}, kProgramBoundMs, &output),
            0);
  std::istringstream lines(output);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_EQ(line.find("_internal.h"), std::string::npos) << line;
    EXPECT_EQ(line.find("_module.h"), std::string::npos) << line;
  }
  for (const char* header : {"engine/calls/call_layer.h", "engine/media/sound.h", "engine/graphics2d/text.h",
                             "engine/core/errors.h", "engine/world/level/world.h"})
    EXPECT_NE(output.find(std::string(header) + "\n"), std::string::npos) << header;
  EXPECT_GT(count, 40);
}

// A checkout included by another project with add_subdirectory finds its
// own scripts and sources: the device's generated source builds there (with
// the modules it needs first), the modules and media land in the folder the
// including project asks for, and an example compiles there as a library
// of the including project, against what the engine's target gives (its
// include folder, C++20). Kept to one small target and the modules: linking
// a program would build the whole engine again, and the build carries no
// debug information, so that the compiler cache, which would key such
// entries on the build folder, serves every run after the first.
TEST_F(ExamplesTest, ACheckoutBuildsInsideAnotherProject) {
  const std::string source = std::getenv("VANTREL_SOURCE_DIR");
  const std::string project = folder_.File("parent"), build = project + "/build";
  fs::create_directories(project);
  std::ofstream(project + "/CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\n"
                                                "project(parent LANGUAGES C CXX)\n"
                                                "set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)\n"
                                                "add_subdirectory("
                                             << source
                                             << " vantrel)\n"
                                                "add_library(cube_example OBJECT "
                                             << source
                                             << "/examples/cube.cpp)\n"
                                                "target_include_directories(cube_example PRIVATE\n"
                                                "  $<TARGET_PROPERTY:Vantrel::Engine,INTERFACE_INCLUDE_DIRECTORIES>)\n"
                                                "target_compile_features(cube_example PRIVATE\n"
                                                "  $<TARGET_PROPERTY:Vantrel::Engine,INTERFACE_COMPILE_FEATURES>)\n";
  std::string output;
  ASSERT_EQ(RunCommand({"cmake", "-S", project, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                        "-DCMAKE_CXX_FLAGS_DEBUG=-O0", "-DCMAKE_C_FLAGS_DEBUG=-O0",
                        "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"},
                       {}, kBuildBoundMs, &output),
            0)
      << output;
  ASSERT_EQ(RunCommand(BothStreams({"cmake", "--build", build, "--parallel", "2", "--target",
                                    "vantrel/generated/gfx_glsl.cpp", "cube_example"}),
                       {}, kBuildBoundMs, &output),
            0)
      << output;
  EXPECT_TRUE(fs::exists(build + "/vantrel/generated/gfx_glsl.cpp"));
  bool compiled = false;
  for (const auto& entry : fs::recursive_directory_iterator(build + "/CMakeFiles/cube_example.dir"))
    compiled = compiled || entry.path().filename() == "cube.cpp.o";
  EXPECT_TRUE(compiled) << "the example's object";
  EXPECT_TRUE(fs::exists(build + "/bin/vantrel-audio.so"));
  EXPECT_TRUE(fs::exists(build + "/bin/media/quad.fx"));
}

}  // namespace
