// The saver's registry values: defaults, the read and write orders, what a
// stored value does to its field, and the web page address.
#include "saver/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/saver/registry_folder.h"

namespace {

using saver::SaverSettingsData;
using savertest::RegistryFolder;

const char* const kKey = "Software\\OrvaneSoftwareVantrel";

const std::vector<std::string> kExpectedReadOrder = {
    "SolidColour",      "MultiColour",   "NatureColour",    "SingleShades",  "MultiShades",     "EnableGeometrics",
    "EnableKochSnow",   "EnableKochSym", "EnableOrganics",  "EnableMisc",    "EnableDragons",   "EnableHeigh",
    "EnableLevy",       "EnableSnake",   "EnableSierpTri",  "EnableSierpSq", "EnableTree",      "EnableFern",
    "EnableTwistLeaf",  "EnableMaple",   "EnableButterfly", "EnableWreath",  "EnableStarburst", "EnableDiamond",
    "EnableFourSquare", "EnableNonet",   "EnableCoral",     "MaximumDots",   "OnSpace",         "RemoteDebugging"};

const std::vector<std::string> kExpectedWriteOrder = {
    "SolidColour",      "MultiColour",      "NatureColour",    "SingleShades", "MultiShades",     "EnableKochSnow",
    "EnableKochSym",    "EnableGeometrics", "EnableOrganics",  "EnableMisc",   "EnableDragons",   "EnableHeigh",
    "EnableLevy",       "EnableSnake",      "EnableTree",      "EnableFern",   "EnableTwistLeaf", "EnableMaple",
    "EnableSierpTri",   "EnableSierpSq",    "EnableButterfly", "EnableWreath", "EnableStarburst", "EnableDiamond",
    "EnableFourSquare", "EnableNonet",      "EnableCoral",     "MaximumDots",  "OnSpace",         "RemoteDebugging"};

std::string DwordLine(const std::string& name, uint32_t value) {
  char hex[16];
  snprintf(hex, sizeof hex, "%08x", value);
  return "\"" + name + "\"=dword:" + hex;
}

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
  ASSERT_EQ(std::size(saver::kReadOrder), kExpectedReadOrder.size());
  for (size_t i = 0; i < kExpectedReadOrder.size(); ++i) {
    EXPECT_EQ(saver::kReadOrder[i].name, kExpectedReadOrder[i]) << i;
    EXPECT_EQ(saver::kWriteOrder[i].name, kExpectedWriteOrder[i]) << i;
  }
}

TEST(SaverSettings, FreshUserGetsTheDefaults) {
  RegistryFolder folder;
  SaverSettingsData s;
  s.MaximumDots = 7, s.EnableFern = 0, s.OnSpace = 0;  // whatever was there before
  saver::ReadSaverSettings(s);
  ExpectDefaults(s);
  EXPECT_FALSE(folder.HasCurrentUserFile());  // reading creates nothing
}

TEST(SaverSettings, EveryValueReachesItsOwnField) {
  RegistryFolder folder;
  std::vector<std::string> lines = {"\"INSTALL-PATH\"=\"C:\\\\Games\\\\Vantrel\""};
  for (size_t i = 0; i < kExpectedReadOrder.size(); ++i) lines.push_back(DwordLine(kExpectedReadOrder[i], 100 + i));
  folder.WriteCurrentUser(kKey, lines);
  SaverSettingsData s;
  saver::ReadSaverSettings(s);
  for (size_t i = 0; i + 1 < kExpectedReadOrder.size(); ++i) {
    const auto& v = saver::kReadOrder[i];
    EXPECT_EQ(s.*v.field, static_cast<int32_t>(100 + i)) << v.name;
  }
  EXPECT_EQ(s.RemoteDebugging, 0);  // read, then always 0
  EXPECT_STREQ(s.installPath, "C:\\Games\\Vantrel");
}

TEST(SaverSettings, MissingAndMistypedValuesKeepTheirDefaults) {
  RegistryFolder folder;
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
  for (size_t i = 0; i < kExpectedWriteOrder.size(); ++i) s.*saver::kWriteOrder[i].field = static_cast<int32_t>(i);
  s.RemoteDebugging = 0;
  saver::WriteSaverSettings(s);
  auto values = folder.ValuesOf(kKey);
  ASSERT_EQ(values.size(), kExpectedWriteOrder.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, kExpectedWriteOrder[i]);
    EXPECT_EQ(values[i].kind, platform::registry::FileValueKind::Dword);
    EXPECT_EQ(values[i].dword, i + 1 == values.size() ? 0u : i) << values[i].name;
  }
  // Read back, every field is what was written.
  SaverSettingsData back;
  saver::ReadSaverSettings(back);
  for (const auto& v : saver::kReadOrder) EXPECT_EQ(back.*v.field, s.*v.field) << v.name;
}

TEST(SaverSettings, WriteThatCannotCreateTheKeyStoresNothing) {
  RegistryFolder folder;
  // The store's folder is a plain file: nothing can be created in it.
  std::string blocked = folder.folder() + "/blocked";
  { std::ofstream(blocked) << "x"; }
  setenv("ZORBO_REGISTRY_DIR", blocked.c_str(), 1);
  SaverSettingsData s;
  saver::WriteSaverSettings(s);
  saver::ReadSaverSettings(s);
  ExpectDefaults(s);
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
    folder.WriteCurrentUser(kKey, {std::string("\"WebPageAddress\"=\"") + c.stored + "\""});
    EXPECT_EQ(saver::FindWebPageAddress(), c.opened ? c.opened : std::string(saver::kDefaultWebPageAddress))
        << c.stored;
  }
  folder.WriteCurrentUser(kKey, {DwordLine("WebPageAddress", 5)});
  EXPECT_EQ(saver::FindWebPageAddress(), saver::kDefaultWebPageAddress);
}

}  // namespace
