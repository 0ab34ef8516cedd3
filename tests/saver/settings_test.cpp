// The saver's registry values: defaults, the read and write orders, what a
// stored value does to its field, and the web page address.
#include "saver/settings.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/saver/registry_folder.h"

namespace {

using saver::SaverSettingsData;
using savertest::RegistryFolder;

// The current-user key the tests write by hand and look into after a store. The doubled backslash
// is C++ escaping, so the key itself has one.
const char* const kKey = "Software\\OrvaneSoftwareVantrel";

// Spelled out here and not taken from saver::kReadOrder, so that a rename or a move there fails a
// test. The position counts too: EveryValueReachesItsOwnField stores 100 plus the index, and its
// loop relies on RemoteDebugging being last.
const std::vector<std::string> kExpectedReadOrder = {
    "SolidColour",      "MultiColour",   "NatureColour",    "SingleShades",  "MultiShades",     "EnableGeometrics",
    "EnableKochSnow",   "EnableKochSym", "EnableOrganics",  "EnableMisc",    "EnableDragons",   "EnableHeigh",
    "EnableLevy",       "EnableSnake",   "EnableSierpTri",  "EnableSierpSq", "EnableTree",      "EnableFern",
    "EnableTwistLeaf",  "EnableMaple",   "EnableButterfly", "EnableWreath",  "EnableStarburst", "EnableDiamond",
    "EnableFourSquare", "EnableNonet",   "EnableCoral",     "MaximumDots",   "OnSpace",         "RemoteDebugging"};

// Holds the names of the read order in another sequence: the two Koch values come before
// EnableGeometrics, and the Sierp pair follows EnableMaple. RemoteDebugging is last here as well,
// which the write test relies on.
const std::vector<std::string> kExpectedWriteOrder = {
    "SolidColour",      "MultiColour",      "NatureColour",    "SingleShades", "MultiShades",     "EnableKochSnow",
    "EnableKochSym",    "EnableGeometrics", "EnableOrganics",  "EnableMisc",   "EnableDragons",   "EnableHeigh",
    "EnableLevy",       "EnableSnake",      "EnableTree",      "EnableFern",   "EnableTwistLeaf", "EnableMaple",
    "EnableSierpTri",   "EnableSierpSq",    "EnableButterfly", "EnableWreath", "EnableStarburst", "EnableDiamond",
    "EnableFourSquare", "EnableNonet",      "EnableCoral",     "MaximumDots",  "OnSpace",         "RemoteDebugging"};

// Makes one value line of a .reg file, with the number as eight hex digits: MaximumDots and 8 give
// "MaximumDots"=dword:00000008. A negative setting goes in as its unsigned pattern.
std::string DwordLine(const std::string& name, uint32_t value) {
  char hex[16];
  snprintf(hex, sizeof hex, "%08x", value);
  return "\"" + name + "\"=dword:" + hex;
}

// Compares every listed field with a fresh struct, then five of them with plain numbers. The loop
// alone would miss a changed initialiser, since both sides would change together.
void ExpectDefaults(const SaverSettingsData& s) {
  const SaverSettingsData d;
  for (const auto& v : saver::kReadOrder) EXPECT_EQ(s.*v.field, d.*v.field) << v.name;
  EXPECT_EQ(s.MaximumDots, 1);
  EXPECT_EQ(s.OnSpace, 1);
  EXPECT_EQ(s.EnableFern, 1);
  EXPECT_EQ(s.MultiShades, 1);
  EXPECT_EQ(s.RemoteDebugging, 0);
}

TEST(SaverSettings, OrdersAreTheStoredOnes) {
  // Stops the test before the loop can index past the end of kReadOrder.
  ASSERT_EQ(std::size(saver::kReadOrder), kExpectedReadOrder.size());
  for (size_t i = 0; i < kExpectedReadOrder.size(); ++i) {
    EXPECT_EQ(saver::kReadOrder[i].name, kExpectedReadOrder[i]) << i;
    EXPECT_EQ(saver::kWriteOrder[i].name, kExpectedWriteOrder[i]) << i;
  }
}

TEST(SaverSettings, FreshUserGetsTheDefaults) {
  RegistryFolder folder;
  SaverSettingsData s;
  // None of these three is the default, so a read that left the struct as it was would fail.
  s.MaximumDots = 7, s.EnableFern = 0, s.OnSpace = 0;  // whatever was there before
  saver::ReadSaverSettings(s);
  ExpectDefaults(s);
  EXPECT_FALSE(folder.HasCurrentUserFile());  // reading creates nothing
}

TEST(SaverSettings, EveryValueReachesItsOwnField) {
  RegistryFolder folder;
  // Two layers of escaping: four backslashes here are two in the file, which the registry reader
  // turns into the one expected below.
  std::vector<std::string> lines = {"\"INSTALL-PATH\"=\"C:\\\\Games\\\\Vantrel\""};
  // Each value gets its own number, SolidColour 100 up to RemoteDebugging 129, so two swapped
  // fields show up.
  for (size_t i = 0; i < kExpectedReadOrder.size(); ++i) lines.push_back(DwordLine(kExpectedReadOrder[i], 100 + i));
  folder.WriteCurrentUser(kKey, lines);
  SaverSettingsData s;
  saver::ReadSaverSettings(s);
  // Stops one short because RemoteDebugging does not keep its 129. MaximumDots is expected as 127:
  // reading does not bring a number into the dialog's range, which is left to
  // KeepSettingsAsTheDialogStores.
  for (size_t i = 0; i + 1 < kExpectedReadOrder.size(); ++i) {
    const auto& v = saver::kReadOrder[i];
    EXPECT_EQ(s.*v.field, static_cast<int32_t>(100 + i)) << v.name;
  }
  EXPECT_EQ(s.RemoteDebugging, 0);  // read, then always 0
  EXPECT_STREQ(s.installPath, "C:\\Games\\Vantrel");
}

TEST(SaverSettings, MissingAndMistypedValuesKeepTheirDefaults) {
  RegistryFolder folder;
  // The string and the binary value both spell zero while the defaults are 1, so a reader that
  // ignored the type would be caught. EnableTree's 0xFFFFFFFF must arrive as -1, and EnableSnake
  // is simply absent.
  folder.WriteCurrentUser(
      kKey, {DwordLine("MaximumDots", 8), "\"SolidColour\"=\"0\"", "\"OnSpace\"=hex:00,00,00,00",
             DwordLine("EnableLevy", 0), DwordLine("RemoteDebugging", 1), DwordLine("EnableTree", 0xFFFFFFFF)});
  SaverSettingsData s;
  saver::ReadSaverSettings(s);
  EXPECT_EQ(s.MaximumDots, 8);
  EXPECT_EQ(s.SolidColour, 1);
  EXPECT_EQ(s.OnSpace, 1);
  EXPECT_EQ(s.EnableLevy, 0);
  EXPECT_EQ(s.EnableTree, -1);
  EXPECT_EQ(s.EnableSnake, 1);
  EXPECT_EQ(s.RemoteDebugging, 0);
}

TEST(SaverSettings, HandEditedValuesBecomeTheNearestTheDialogStores) {
  // One number goes into every field; the other columns are what MaximumDots, OnSpace and the
  // remaining on/off settings must become. For -5 these are 0, 0 and 1: a negative number turns
  // OnSpace off but counts as on for the others.
  struct Case {
    int32_t stored, maximumDots, onSpace, onOff;
  } cases[] = {
      // Values the dialog stores stay.
      {0, 0, 0, 0},
      {1, 1, 1, 1},
      {8, 8, 1, 1},
      // Others go to the nearest it stores; an on/off setting is on when non-zero.
      {-1, 0, 0, 1},
      {-5, 0, 0, 1},
      {2, 2, 1, 1},
      {7, 7, 1, 1},
      {9, 8, 1, 1},
      {INT32_MAX, 8, 1, 1},
      {INT32_MIN, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SaverSettingsData s;
    // RemoteDebugging gets the number too, so the 0 expected of it below has to come from the
    // call.
    for (const auto& v : saver::kReadOrder) s.*v.field = c.stored;
    s.PasswordDelay = c.stored, s.MouseThreshold = c.stored, s.MuteSound = c.stored;
    saver::KeepSettingsAsTheDialogStores(s);
    for (const auto& v : saver::kReadOrder) {
      int32_t expected = c.onOff;
      if (v.name == "MaximumDots") expected = c.maximumDots;
      if (v.name == "OnSpace") expected = c.onSpace;
      if (v.name == "RemoteDebugging") expected = 0;
      EXPECT_EQ(s.*v.field, expected) << v.name;
    }
    // The desktop's values are not the saver's: they stay as read.
    EXPECT_EQ(s.PasswordDelay, c.stored);
    EXPECT_EQ(s.MouseThreshold, c.stored);
    EXPECT_EQ(s.MuteSound, c.stored);
  }
}

TEST(SaverSettings, WriteStoresAllThirtyValuesInOrder) {
  RegistryFolder folder;
  SaverSettingsData s;
  // Each field holds its own position in the write order, so a value stored under the wrong name
  // or in the wrong place is noticed.
  for (size_t i = 0; i < kExpectedWriteOrder.size(); ++i) s.*saver::kWriteOrder[i].field = static_cast<int32_t>(i);
  s.RemoteDebugging = 0;
  saver::WriteSaverSettings(s);
  auto values = folder.ValuesOf(kKey);
  // Must end the test on a mismatch, as the loop indexes kExpectedWriteOrder by the stored count.
  ASSERT_EQ(values.size(), kExpectedWriteOrder.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, kExpectedWriteOrder[i]);
    EXPECT_EQ(values[i].kind, platform::registry::FileValueKind::Dword);
    // The last value is RemoteDebugging, set to 0 above instead of its index 29.
    EXPECT_EQ(values[i].dword, i + 1 == values.size() ? 0u : i) << values[i].name;
  }
  // Read back, every field is what was written.
  SaverSettingsData back;
  saver::ReadSaverSettings(back);
  for (const auto& v : saver::kReadOrder) EXPECT_EQ(back.*v.field, s.*v.field) << v.name;
}

// Every saver value set to the same number (RemoteDebugging stays 0).
SaverSettingsData AllValues(int32_t value) {
  SaverSettingsData s;
  for (const auto& v : saver::kWriteOrder) s.*v.field = value;
  s.RemoteDebugging = 0;
  return s;
}

// The number every saver value holds, or -1 when they differ.
int32_t TheOneStoredValue() {
  // The start value -2 is a number no test stores, so a read that touched nothing could not pass
  // for a stored 0 or 1.
  SaverSettingsData s = AllValues(-2);
  saver::ReadSaverSettings(s);
  for (const auto& v : saver::kWriteOrder)
    if (v.field != &SaverSettingsData::RemoteDebugging && s.*v.field != s.SolidColour) return -1;
  return s.SolidColour;
}

// Sorted because directory iteration has no fixed order. Names with a leading dot are included,
// which is how a leftover temporary file is found.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Watches the settings folder for the settings file being replaced.
class ReplacementWatch {
 public:
  // Non-blocking, so that Take can empty the queue and return at once when nothing is there.
  explicit ReplacementWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Moves from as well as to: identical events in a row would be merged.
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_MOVED_FROM);
  }
  ~ReplacementWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // The replacements seen since the last call; with `wait`, waits (60 s at
  // most) until there is at least one.
  int Take(bool wait = false) {
    int replaced = 0;
    // Aligned because the events are read in place through a cast. The size leaves room for many
    // events, as a read into a buffer too small for the next one fails.
    alignas(inotify_event) char events[8192];
    for (;;) {
      const ssize_t got = read(fd_, events, sizeof events);
      // The queue is empty. Whatever was counted is returned; only a waiting call with nothing
      // counted goes on to poll, then reads again.
      if (got <= 0) {
        if (replaced > 0 || !wait) return replaced;
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0) return replaced;
        continue;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // A rename inside the folder gives two events: the temporary name moving away and the
        // final name arriving. Counting the arrival alone makes one replacement count once.
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && std::string(event->name) == "HKEY_CURRENT_USER.reg")
          ++replaced;
        // len covers the name with its zero padding, so the step is header plus len: a 16-byte
        // header and a name padded to 32 bytes move on by 48.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

TEST(SaverSettings, WriteIsOneRewriteSoAKillLeavesTheOldOrTheNewSettings) {
  RegistryFolder folder;
  // The file has to exist with every value 1 first, so that the store of 0 below is a replacement
  // with a visible change.
  ASSERT_TRUE(saver::WriteSaverSettings(AllValues(1)));
  // A temporary file an earlier kill left behind.
  std::ofstream(folder.folder() + "/.HKEY_CURRENT_USER.reg.Zz9Yy8") << "half";

  // The file is replaced once, with all thirty values.
  ReplacementWatch watch(folder.folder());
  ASSERT_TRUE(watch.ok());
  ASSERT_TRUE(saver::WriteSaverSettings(AllValues(0)));
  // Storing the values one at a time would replace the file more than once, and a kill in between
  // would leave a mixture.
  EXPECT_EQ(watch.Take(), 1);
  EXPECT_EQ(TheOneStoredValue(), 0);
  EXPECT_EQ(NamesIn(folder.folder()), std::vector<std::string>{"HKEY_CURRENT_USER.reg"});

  // A saver that stores the settings again and again, killed as soon as a
  // store has replaced the file once.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    int stored[2];
    ASSERT_EQ(pipe(stored), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child alternates 0 and 1 until it is killed, sending a byte after each finished store.
    // It leaves through _exit so that the test program's cleanup does not run twice.
    if (child == 0) {
      close(stored[0]);
      for (int32_t value = 0;; value = 1 - value) {
        if (!saver::WriteSaverSettings(AllValues(value))) _exit(1);
        if (write(stored[1], "s", 1) != 1) _exit(2);
      }
    }
    // While the parent held this end too, the read below would wait forever if the child ended
    // without sending a byte.
    close(stored[1]);
    char note = 0;
    const bool storedOnce = read(stored[0], &note, 1) == 1;
    watch.Take();  // the replacements of the store that ended
    const bool replaced = storedOnce && watch.Take(true) > 0;
    // Comes before the assertion on replaced, because a test that returned early would leave the
    // child storing endlessly.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(stored[0]);
    ASSERT_TRUE(replaced);
    // Tells a child ended by the signal from one that gave up with exit code 1 or 2.
    EXPECT_TRUE(WIFSIGNALED(status));
    // A mixture reads as -1, so 0 or 1 means one whole store, the old or the new.
    const int32_t value = TheOneStoredValue();
    EXPECT_TRUE(value == 0 || value == 1) << "some values old and some new";
  }
  // What a kill left behind goes with the next store.
  ASSERT_TRUE(saver::WriteSaverSettings(AllValues(1)));
  EXPECT_EQ(NamesIn(folder.folder()), std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
}

TEST(SaverSettings, WriteThatCannotCreateTheKeyStoresNothing) {
  RegistryFolder folder;
  // The store's folder is a plain file: nothing can be created in it.
  std::string blocked = folder.folder() + "/blocked";
  { std::ofstream(blocked) << "x"; }
  // A path below a plain file cannot be created whatever the user's permissions, so the store
  // fails for root too.
  setenv("ZORBO_REGISTRY_DIR", blocked.c_str(), 1);
  SaverSettingsData s;
  saver::WriteSaverSettings(s);
  saver::ReadSaverSettings(s);
  ExpectDefaults(s);
  // The variable belongs to the whole process, so the blocked path would otherwise stay in force
  // after this check.
  setenv("ZORBO_REGISTRY_DIR", folder.folder().c_str(), 1);
  EXPECT_FALSE(folder.HasCurrentUserFile());
}

TEST(SaverSettings, DesktopValues) {
  RegistryFolder folder;
  SaverSettingsData s;
  s.PasswordDelay = 1, s.MouseThreshold = 2, s.MuteSound = 3;
  saver::ReadWindowsSaverValues(s);  // no key: the two defaults, Mute Sound untouched
  EXPECT_EQ(s.PasswordDelay, 15);
  EXPECT_EQ(s.MouseThreshold, 50);
  EXPECT_EQ(s.MuteSound, 3);
  // Mouse Threshold is left out on purpose: it must be 50 with the key present as well.
  folder.WriteCurrentUser("Software\\Microsoft\\Windows\\CurrentVersion\\Screen Savers",
                          {DwordLine("Password Delay", 30), DwordLine("Mute Sound", 1)});
  saver::ReadWindowsSaverValues(s);
  EXPECT_EQ(s.PasswordDelay, 30);
  EXPECT_EQ(s.MouseThreshold, 50);
  EXPECT_EQ(s.MuteSound, 1);
  // The saver's own read leaves them alone.
  saver::ReadSaverSettings(s);
  EXPECT_EQ(s.PasswordDelay, 30);
}

TEST(SaverSettings, WebPageAddress) {
  RegistryFolder folder;
  EXPECT_EQ(saver::FindWebPageAddress(), saver::kDefaultWebPageAddress);
  // A null opened means the stored text is refused and the default address comes back. The scheme
  // matches in either case and an accepted address is returned unchanged; other schemes, paths,
  // options, a missing host and a space are refused.
  struct Case {
    const char* stored;
    const char* opened;
  } cases[] = {
      {"https://example.org/vantrel", "https://example.org/vantrel"},
      {"HTTP://example.org/", "HTTP://example.org/"},
      {"file:///etc/passwd", nullptr},
      {"/usr/bin/xterm", nullptr},
      {"--help", nullptr},
      {"https://", nullptr},
      {"https://a b", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // The text goes into the file unescaped, so a new case must not contain a quote or a
    // backslash.
    folder.WriteCurrentUser(kKey, {std::string("\"WebPageAddress\"=\"") + c.stored + "\""});
    EXPECT_EQ(saver::FindWebPageAddress(), c.opened ? c.opened : std::string(saver::kDefaultWebPageAddress))
        << c.stored;
  }
  // A number under the right name is the wrong type, and falls back like a refused address.
  folder.WriteCurrentUser(kKey, {DwordLine("WebPageAddress", 5)});
  EXPECT_EQ(saver::FindWebPageAddress(), saver::kDefaultWebPageAddress);
}

}  // namespace
