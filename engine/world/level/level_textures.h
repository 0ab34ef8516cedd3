// The world module's textures: the surface textures that faces and shader
// stages name, read out of the mounted archives (a name without extension
// tried as ".tga" then ".jpg", a ".tga" retried as ".jpg"), the lightmaps
// made from a level's pixels, and the names looked for in vain, so that a
// missing texture is searched for only once. A texture's number is its
// index in the table; -1 means not available.
//
// Every texture lives on the device it was made on. Before that device goes
// (a display mode change makes a new one) the textures are released with
// their entries kept, and afterwards made again on the new device under the
// same numbers: surface textures from their archives, lightmaps from the
// pixels their level keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/level/archive.h"
#include "platform/gfx/gfx.h"

namespace engine {

// Between the table's own lookups: the name was never looked for.
inline constexpr int32_t kBSPTextureNotLookedFor = -2;
inline constexpr uint32_t kBSPColourKeyMagenta = 0xFFFF00FF;

struct BSPTextureEntry {
  std::string name;  // as found, with the extension that worked
  uint32_t colourKey = 0;
  platform::gfx::Texture* texture = nullptr;  // owned
  int32_t width = 0, height = 0;
  bool fullMipChain = true;  // else two levels
};

struct BSPLightmapEntry {
  std::string name;                           // "$Q1/2lightmap" and its number
  platform::gfx::Texture* texture = nullptr;  // owned
  int32_t width = 0, height = 0;
};

struct BSPTextureTable {
  std::vector<BSPTextureEntry> textures;
  std::vector<BSPLightmapEntry> lightmaps;
  std::vector<std::string> missing;
};

// The texture of that name or of a variant (".tga" and ".jpg" for each
// other; both appended to a name with neither), ASCII case ignored; else -1
// when missingCounts and the name (or it with ".tga" or ".jpg") is missing;
// else kBSPTextureNotLookedFor.
int32_t FindBSPTexture(const BSPTextureTable& table, std::string_view name, bool missingCounts = true);
// The same by the exact name only.
int32_t FindBSPTextureExactly(const BSPTextureTable& table, std::string_view name, bool missingCounts = true);

// A texture made from an image file in memory (TGA, JPEG, PNG, BMP, DDS):
// every level of a full mip chain, or two levels; pixels of the colour key
// (when not 0) become transparent black. A known name returns its number;
// -1 for an empty name or a file that does not decode.
int32_t CreateBSPTextureFromFile(BSPTextureTable& table, platform::gfx::Device* device, std::span<const uint8_t> file,
                                 std::string_view name, uint32_t colourKey, bool fullMipChain);

// The texture load of the level loader and shader preparation: a known or
// missing name answers at once; otherwise the first mounted archive holding
// it (or its ".tga"/".jpg" variant) gives the file, recorded in files as
// (name found, archive, name found). Not found: the name becomes missing.
int32_t LoadBSPTexture(BSPTextureTable& table, platform::gfx::Device* device, BSPArchiveTable& archives,
                       const BSPPathList& mounted, BSPPathList& files, std::string_view name);

// A lightmap of width x height pixels of 8 (L8), 16 (R5G6B5), 24 (R, G, B
// bytes) or 32 bits (A, R, G, B bytes). Its number, or -1.
int32_t AddBSPLightmap(BSPTextureTable& table, platform::gfx::Device* device, std::span<const uint8_t> pixels,
                       int32_t width, int32_t height, int32_t bits);

// The entry's name, "" for a number out of range.
std::string_view BSPTextureName(const BSPTextureTable& table, int32_t number);
std::string_view BSPLightmapName(const BSPTextureTable& table, int32_t number);

// Releases every texture and empties the table.
void ReleaseBSPTextures(BSPTextureTable& table);
// Releases the lightmaps and empties their list (the next is number 0): the
// lightmaps of one level go with it.
void ReleaseBSPLightmaps(BSPTextureTable& table);
// Releases the device textures of every entry; the entries stay, empty.
void ReleaseBSPDeviceTextures(BSPTextureTable& table);
// Makes every empty surface texture again from the first mounted archive
// that holds its name (one that no longer does stays empty: drawn without).
void RestoreBSPTextures(BSPTextureTable& table, platform::gfx::Device* device, BSPArchiveTable& archives,
                        const BSPPathList& mounted);
// Makes lightmap number's texture again from its pixels (of AddBSPLightmap's
// kinds); false when the number is not a lightmap or no texture was made.
bool RestoreBSPLightmap(BSPTextureTable& table, platform::gfx::Device* device, int32_t number,
                        std::span<const uint8_t> pixels, int32_t bits);

// Colour keys of an options file: a line starting with a double quote names
// a texture up to the next quote; "ColorKey" four characters after that
// quote (ASCII case ignored) gives it the magenta key, otherwise none.
struct BSPColourKeyEntry {
  std::string name;
  uint32_t key = 0;
};
std::vector<BSPColourKeyEntry> ParseBSPColourKeys(std::string_view text);
// The key of the last entry naming the texture ('/' and '\' alike, ASCII
// case ignored); 0 when none does.
uint32_t FindBSPColourKey(const std::vector<BSPColourKeyEntry>& keys, std::string_view name);

}  // namespace engine
