// The saver's settings: DWORD values under one key of the current user's
// registry, read at every start and written by the settings dialog's OK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/calls/call_layer.h"

namespace saver {

// The registry value names are the field names (with the spaces of the
// desktop's own screen-saver values).
struct SaverSettingsData {
  // The desktop's screen-saver values: read at start, not used.
  int32_t PasswordDelay = 15;
  int32_t MouseThreshold = 50;
  int32_t MuteSound = 0;

  int32_t MaximumDots = 1;  // index 0..8 of "1000".."9000"
  int32_t SolidColour = 1;
  int32_t MultiColour = 1;
  int32_t NatureColour = 1;
  int32_t SingleShades = 1;
  int32_t MultiShades = 1;
  int32_t OnSpace = 1;  // 0 "End Saver", 1 "Swap Pattern"
  int32_t EnableGeometrics = 1;
  int32_t EnableSierpTri = 1;
  int32_t EnableSierpSq = 1;
  int32_t EnableKochSnow = 1;
  int32_t EnableKochSym = 1;
  int32_t EnableOrganics = 1;
  int32_t EnableFern = 1;
  int32_t EnableTree = 1;
  int32_t EnableMaple = 1;
  int32_t EnableTwistLeaf = 1;
  int32_t EnableDragons = 1;
  int32_t EnableHeigh = 1;
  int32_t EnableLevy = 1;
  int32_t EnableSnake = 1;
  int32_t EnableMisc = 1;
  int32_t EnableButterfly = 1;
  int32_t EnableWreath = 1;
  int32_t EnableStarburst = 1;
  int32_t EnableDiamond = 1;
  int32_t EnableFourSquare = 1;
  int32_t EnableNonet = 1;
  int32_t EnableCoral = 1;
  int32_t RemoteDebugging = 0;  // always 0 once read, always written as 0

  // The installer's "INSTALL-PATH" string (read, not used).
  char installPath[260] = {};
};

// Where the values live.
inline constexpr std::string_view kSaverKey = "Software\\OrvaneSoftwareVantrel";
inline constexpr std::string_view kInstallPathValue = "INSTALL-PATH";
inline constexpr std::string_view kDesktopSaverKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Screen Savers";

// The web page that the dialog's website button opens: a string value of the
// saver key, or kDefaultWebPageAddress when that is missing or is not an
// http or https address.
inline constexpr std::string_view kWebPageValue = "WebPageAddress";
inline constexpr std::string_view kDefaultWebPageAddress = "https://www.orvanesoftware.com/vantrel/";

struct SettingsValue {
  std::string_view name;
  int32_t SaverSettingsData::*field;
};

// The DWORD values in the order they are read, and in the order they are
// written (30 each: every field from MaximumDots to RemoteDebugging).
inline constexpr int kSettingsValueCount = 30;
extern const SettingsValue kReadOrder[kSettingsValueCount];
extern const SettingsValue kWriteOrder[kSettingsValueCount];

// Sets the defaults, then copies in every DWORD value the saver key holds:
// of the current user's settings as stored now, or as read in stored (the
// saver's start reads the file once for both readers).
void ReadSaverSettings(SaverSettingsData& settings);
void ReadSaverSettings(SaverSettingsData& settings, const engine::registry::Snapshot& stored);
// Stores every DWORD value (RemoteDebugging as it is, which callers keep 0)
// in one rewrite of the settings file: all are stored or none. False when
// they could not be stored: the key could not be created or the file not
// written.
bool WriteSaverSettings(const SaverSettingsData& settings);
// Password Delay 15, Mouse Threshold 50, then the desktop's values.
void ReadWindowsSaverValues(SaverSettingsData& settings);
void ReadWindowsSaverValues(SaverSettingsData& settings, const engine::registry::Snapshot& stored);

// The entries of the dialog's two lists, whose selected index is stored.
inline constexpr int32_t kMaximumDotsEntries = 9;  // "1000" .. "9000"
inline constexpr int32_t kOnSpaceEntries = 2;      // "End Saver", "Swap Pattern"

// Turns every saver value into the nearest one the settings dialog stores:
// MaximumDots and OnSpace into their lists' range, every on/off setting into
// 1 when it is non-zero (as the dialog ticks it and the saver reads it) and
// RemoteDebugging into 0. A hand-edited file can hold any number; after this
// the dialog shows what the saver does, and the saver always has a positive
// number of dots per figure. Values the dialog stores stay as they are.
void KeepSettingsAsTheDialogStores(SaverSettingsData& settings);

// The address the website button opens (see kWebPageValue).
std::string FindWebPageAddress();

}  // namespace saver
