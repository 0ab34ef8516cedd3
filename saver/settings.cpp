/*
 * Moves the saver's settings between the registry store and SaverSettingsData. Two tables pair a
 * stored name with the field it belongs to, and resetting, reading, limiting and writing all walk
 * a table instead of naming fields one by one. The readers put defaults in first and then overlay
 * what the store holds, so a missing key or value is no error. Reading accepts whatever number is
 * stored; KeepSettingsAsTheDialogStores has to run afterwards to bring the fields into range.
 */
#include "saver/settings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/calls/call_layer.h"

namespace saver {

namespace reg = engine::registry;

// The field's own name becomes the stored name, so renaming a member also renames its stored
// value, and settings saved under the old name are no longer found.
#define VALUE(name) \
  SettingsValue { #name, &SaverSettingsData::name }

// This table also drives the defaults and the range limits, so a field left out of it is neither
// reset, read nor limited.
const SettingsValue kReadOrder[kSettingsValueCount] = {
    VALUE(SolidColour),      VALUE(MultiColour),      VALUE(NatureColour),    VALUE(SingleShades),
    VALUE(MultiShades),      VALUE(EnableGeometrics), VALUE(EnableKochSnow),  VALUE(EnableKochSym),
    VALUE(EnableOrganics),   VALUE(EnableMisc),       VALUE(EnableDragons),   VALUE(EnableHeigh),
    VALUE(EnableLevy),       VALUE(EnableSnake),      VALUE(EnableSierpTri),  VALUE(EnableSierpSq),
    VALUE(EnableTree),       VALUE(EnableFern),       VALUE(EnableTwistLeaf), VALUE(EnableMaple),
    VALUE(EnableButterfly),  VALUE(EnableWreath),     VALUE(EnableStarburst), VALUE(EnableDiamond),
    VALUE(EnableFourSquare), VALUE(EnableNonet),      VALUE(EnableCoral),     VALUE(MaximumDots),
    VALUE(OnSpace),          VALUE(RemoteDebugging),
};

// Holds the same fields as kReadOrder in another sequence; a new setting needs an entry in both,
// or it is saved but not read back, or the reverse.
const SettingsValue kWriteOrder[kSettingsValueCount] = {
    VALUE(SolidColour),      VALUE(MultiColour),     VALUE(NatureColour),    VALUE(SingleShades),
    VALUE(MultiShades),      VALUE(EnableKochSnow),  VALUE(EnableKochSym),   VALUE(EnableGeometrics),
    VALUE(EnableOrganics),   VALUE(EnableMisc),      VALUE(EnableDragons),   VALUE(EnableHeigh),
    VALUE(EnableLevy),       VALUE(EnableSnake),     VALUE(EnableTree),      VALUE(EnableFern),
    VALUE(EnableTwistLeaf),  VALUE(EnableMaple),     VALUE(EnableSierpTri),  VALUE(EnableSierpSq),
    VALUE(EnableButterfly),  VALUE(EnableWreath),    VALUE(EnableStarburst), VALUE(EnableDiamond),
    VALUE(EnableFourSquare), VALUE(EnableNonet),     VALUE(EnableCoral),     VALUE(MaximumDots),
    VALUE(OnSpace),          VALUE(RemoteDebugging),
};

#undef VALUE

namespace {

// The defaults of every saver value (the desktop's values keep theirs).
void SetSaverDefaults(SaverSettingsData& settings) {
  SaverSettingsData defaults;
  // Copying through the table rather than assigning the whole struct spares the fields outside it,
  // such as installPath.
  for (const SettingsValue& v : kReadOrder) settings.*v.field = defaults.*v.field;
}

// A DWORD value into the field when it is there as a DWORD; anything else
// leaves the field as it is.
void ReadDword(reg::Key& key, std::string_view name, int32_t& field) {
  uint32_t value = 0;
  // The cast keeps the bit pattern: a stored 0xFFFFFFFF becomes -1, which the later limiting turns
  // into 0 for MaximumDots and into 1 for a switch.
  if (reg::QueryDword(key, name, value) == reg::Status::Success) field = static_cast<int32_t>(value);
}

}  // namespace

void ReadSaverSettings(SaverSettingsData& settings) {
  ReadSaverSettings(settings, reg::ReadSnapshot(reg::Root::CurrentUser));
}

void ReadSaverSettings(SaverSettingsData& settings, const reg::Snapshot& stored) {
  SetSaverDefaults(settings);
  reg::Key key;
  if (reg::OpenKey(stored, kSaverKey, key) != reg::Status::Success) return;
  memset(settings.installPath, 0, sizeof settings.installPath);
  std::string installPath;
  // The strict comparison leaves at least one zero byte from the memset as terminator; a path that
  // would fill the array is dropped and installPath stays empty.
  if (reg::QueryString(key, kInstallPathValue, installPath) == reg::Status::Success &&
      installPath.size() < sizeof settings.installPath)
    memcpy(settings.installPath, installPath.data(), installPath.size());
  for (const SettingsValue& v : kReadOrder) ReadDword(key, v.name, settings.*v.field);
  reg::CloseKey(key);
  settings.RemoteDebugging = 0;
}

// MaximumDots and OnSpace are limited to 0 up to their entry count less one, so -3 becomes 0; a
// switch holding 7 becomes 1.
void KeepSettingsAsTheDialogStores(SaverSettingsData& settings) {
  for (const SettingsValue& v : kReadOrder) {
    int32_t& value = settings.*v.field;
    if (v.field == &SaverSettingsData::MaximumDots)
      value = std::clamp(value, 0, kMaximumDotsEntries - 1);
    else if (v.field == &SaverSettingsData::OnSpace)
      value = std::clamp(value, 0, kOnSpaceEntries - 1);
    else if (v.field == &SaverSettingsData::RemoteDebugging)
      value = 0;
    else
      value = value != 0 ? 1 : 0;
  }
}

bool WriteSaverSettings(const SaverSettingsData& settings) {
  reg::Key key;
  if (reg::CreateKey(reg::Root::CurrentUser, kSaverKey, reg::Access::All, key) != reg::Status::Success) return false;
  // All the values in one rewrite of the file: a saver killed during OK
  // leaves the old settings or the new ones, never some of each.
  uint8_t bytes[kSettingsValueCount][4];
  // Each entry is given a row of bytes, which is declared outside the loop so that it stays valid
  // through SetValues.
  std::vector<reg::ValueData> values;
  values.reserve(kSettingsValueCount);
  for (int i = 0; i < kSettingsValueCount; ++i) {
    const auto value = static_cast<uint32_t>(settings.*kWriteOrder[i].field);
    // Lowest byte first whatever the host's byte order: 300 (0x12C) is stored as 2C 01 00 00.
    for (int b = 0; b < 4; ++b) bytes[i][b] = static_cast<uint8_t>(value >> (8 * b));
    values.push_back({kWriteOrder[i].name, reg::ValueType::Dword, bytes[i], 4});
  }
  const bool stored = reg::SetValues(key, values) == reg::Status::Success;
  reg::CloseKey(key);
  return stored;
}

void ReadWindowsSaverValues(SaverSettingsData& settings) {
  ReadWindowsSaverValues(settings, reg::ReadSnapshot(reg::Root::CurrentUser));
}

// MuteSound gets no default here, so without a stored value it keeps what the caller had.
void ReadWindowsSaverValues(SaverSettingsData& settings, const reg::Snapshot& stored) {
  settings.PasswordDelay = 15;
  settings.MouseThreshold = 50;
  reg::Key key;
  if (reg::OpenKey(stored, kDesktopSaverKey, key) != reg::Status::Success) return;
  ReadDword(key, "Password Delay", settings.PasswordDelay);
  ReadDword(key, "Mouse Threshold", settings.MouseThreshold);
  ReadDword(key, "Mute Sound", settings.MuteSound);
  reg::CloseKey(key);
}

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Only web addresses are opened: the value comes from outside and is handed
// to the desktop's opener, which would also open local files and programs.
bool IsWebAddress(std::string_view address) {
  std::string_view rest;
  if (StartsWithNoCase(address, "https://"))
    rest = address.substr(8);
  else if (StartsWithNoCase(address, "http://"))
    rest = address.substr(7);
  else
    return false;
  if (rest.empty()) return false;
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and be
  // refused as control characters.
  for (char c : address)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string FindWebPageAddress() {
  reg::Key key;
  std::string address;
  if (reg::OpenKey(reg::Root::CurrentUser, kSaverKey, reg::Access::Read, key) == reg::Status::Success) {
    if (reg::QueryString(key, kWebPageValue, address) != reg::Status::Success) address.clear();
    reg::CloseKey(key);
  }
  // A missing key, a failed query and an unacceptable address all end here, because address is
  // empty in the first two cases and fails the same test.
  if (!IsWebAddress(address)) address = std::string(kDefaultWebPageAddress);
  return address;
}

}  // namespace saver
