/*
 * Keeps surface textures and lightmaps in one table and hands out their indexes as numbers. A
 * surface texture is first looked up by name, then read from the mounted archives, decoded,
 * colour-keyed and uploaded; a lightmap's raw pixels are widened to 32-bit and go through the same
 * upload. Releasing for a device change only nulls the pointers, so numbers held elsewhere still
 * match when the restore functions refill the entries. Surface textures can be reread by name, but
 * lightmaps need their pixels passed in again.
 */
#include "engine/world/level/level_textures.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics2d/image_pixels.h"
#include "platform/imagefile/imagefile.h"

namespace engine {

namespace {

namespace gfx = platform::gfx;

bool EndsWithNoCase(std::string_view name, std::string_view end) {
  return name.size() >= end.size() && EqualNoCaseAscii(name.substr(name.size() - end.size()), end);
}

// The names an entry answers to for the requested name.
std::vector<std::string> Variants(std::string_view name) {
  // The name itself comes first. "wall.tga" gives "wall.tga" and "wall.jpg"; "wall" gives "wall",
  // "wall.tga" and "wall.jpg".
  std::vector<std::string> out{std::string(name)};
  // For a name under four characters the subtraction would wrap around, so the stem is then empty.
  const std::string_view stem = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
  if (EndsWithNoCase(name, ".tga")) {
    out.push_back(std::string(stem) + ".jpg");
  } else if (EndsWithNoCase(name, ".jpg")) {
    out.push_back(std::string(stem) + ".tga");
  } else {
    out.push_back(std::string(name) + ".tga");
    out.push_back(std::string(name) + ".jpg");
  }
  return out;
}

// Extensions are added to the requested name, not to the recorded one: a recorded "wall.tga"
// answers for "wall", but a recorded "wall" does not answer for "wall.tga".
bool IsMissing(const BSPTextureTable& table, std::string_view name) {
  for (const std::string& missing : table.missing)
    for (const std::string& variant : {std::string(name), std::string(name) + ".tga", std::string(name) + ".jpg"})
      if (EqualNoCaseAscii(missing, variant)) return true;
  return false;
}

// A managed texture of the picture's size, its levels filled from the picture.
gfx::Texture* MakeTexture(gfx::Device* device, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                          uint32_t levels) {
  if (device == nullptr || width == 0 || height == 0) return nullptr;
  gfx::Texture* texture = nullptr;
  if (gfx::Failed(
          device->CreateTexture(width, height, levels, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &texture)))
    return nullptr;
  // The count is asked of the texture because a request for 0 levels lets the device choose it. If
  // one level fails, the whole texture is released, so callers get a completely filled texture or
  // null.
  for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
    if (!image::FillLevel(texture, level, pixels, width, height, image::Filter::kDefault)) {
      texture->Release();
      return nullptr;
    }
  }
  return texture;
}

// The entry's texture made from an image file in memory, with its key and
// mip chain; its size stored.
bool TextureFromFile(gfx::Device* device, std::span<const uint8_t> file, BSPTextureEntry& entry) {
  platform::imagefile::DecodedImage picture;
  if (!platform::imagefile::DecodeImageFromMemory(file.data(), file.size(), &picture)) return false;
  // The key must match all 32 bits, alpha included. It is applied before the upload so that the
  // smaller levels are filtered from pixels already made transparent.
  if (entry.colourKey != 0)
    for (uint32_t& pixel : picture.pixels)
      if (pixel == entry.colourKey) pixel = 0;
  // 0 levels asks for the full chain down to 1x1.
  entry.texture = MakeTexture(device, picture.pixels, picture.width, picture.height, entry.fullMipChain ? 0 : 2);
  entry.width = static_cast<int32_t>(picture.width);
  entry.height = static_cast<int32_t>(picture.height);
  return entry.texture != nullptr;
}

// A one-level texture of the lightmap's pixels (see AddBSPLightmap).
gfx::Texture* LightmapTexture(gfx::Device* device, std::span<const uint8_t> pixels, int32_t width, int32_t height,
                              int32_t bits) {
  if (width <= 0 || height <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return nullptr;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Dividing the byte count avoids a multiplication that could overflow. A 2x2 picture at 24 bits
  // needs 12 bytes: 12 / 3 = 4 passes, 11 / 3 = 3 is refused. Surplus bytes are ignored.
  if (pixels.size() / static_cast<size_t>(bits / 8) < count) return nullptr;
  std::vector<uint32_t> argb(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels.data() + i * static_cast<size_t>(bits / 8);
    switch (bits) {
      // The multiplication copies the grey value into red, green and blue: 0x80 becomes
      // 0xFF808080.
      case 8: argb[i] = 0xFF000000u | uint32_t{p[0]} * 0x010101u; break;
      case 16: {
        // The low byte comes first.
        const uint32_t v = p[0] | p[1] << 8;
        const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        // The top bits are repeated in the freed low bits so that full intensity stays full: 31
        // becomes 248 | 7 = 255, and 0xF800 becomes 0xFFFF0000.
        argb[i] = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        break;
      }
      case 24: argb[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; break;
      // Only 32 bits reaches this case, and it is the one kind whose alpha comes from the data.
      default: argb[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; break;
    }
  }
  return MakeTexture(device, argb, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1);
}

}  // namespace

int32_t FindBSPTexture(const BSPTextureTable& table, std::string_view name, bool missingCounts) {
  const std::vector<std::string> variants = Variants(name);
  // Table order decides before variant order: the lowest-numbered entry matching any variant wins.
  // Loaded textures are checked before the missing list.
  for (size_t i = 0; i < table.textures.size(); ++i)
    for (const std::string& variant : variants)
      if (EqualNoCaseAscii(table.textures[i].name, variant)) return static_cast<int32_t>(i);
  if (missingCounts && IsMissing(table, name)) return -1;
  return kBSPTextureNotLookedFor;
}

int32_t FindBSPTextureExactly(const BSPTextureTable& table, std::string_view name, bool missingCounts) {
  for (size_t i = 0; i < table.textures.size(); ++i)
    if (EqualNoCaseAscii(table.textures[i].name, name)) return static_cast<int32_t>(i);
  if (missingCounts) {
    for (const std::string& missing : table.missing)
      if (EqualNoCaseAscii(missing, name)) return -1;
  }
  return kBSPTextureNotLookedFor;
}

int32_t CreateBSPTextureFromFile(BSPTextureTable& table, gfx::Device* device, std::span<const uint8_t> file,
                                 std::string_view name, uint32_t colourKey, bool fullMipChain) {
  if (name.empty()) return -1;
  // A known name returns its number without looking at the new file, key or mip setting, so the
  // first creation decides them.
  const int32_t known = FindBSPTextureExactly(table, name);
  if (known != kBSPTextureNotLookedFor) return known;
  BSPTextureEntry entry{std::string(name), colourKey, nullptr, 0, 0, fullMipChain};
  // The entry is added only once it has a texture, so a failure uses up no number.
  if (!TextureFromFile(device, file, entry)) return -1;
  table.textures.push_back(std::move(entry));
  return static_cast<int32_t>(table.textures.size() - 1);
}

int32_t LoadBSPTexture(BSPTextureTable& table, gfx::Device* device, BSPArchiveTable& archives,
                       const BSPPathList& mounted, BSPPathList& files, std::string_view name) {
  if (name.empty()) return -1;
  const int32_t known = FindBSPTexture(table, name);
  if (known != kBSPTextureNotLookedFor) return known;
  std::vector<uint8_t> data;
  std::string found;
  const BSPPathEntry* archive = nullptr;
  // Both spellings are tried in one archive before the next, so a ".jpg" in an earlier archive
  // wins over a ".tga" in a later one.
  for (const BSPPathEntry& candidate : mounted.entries) {
    std::string tried(name);
    if (HasNoExtension(tried)) tried += ".tga";
    if (!ReadZipDirectory(archives, candidate.path, tried, &data, nullptr)) {
      // The last four characters are replaced, so "wall" was tried as "wall.tga" and now becomes
      // "wall.jpg". The min keeps the start position from wrapping on shorter names.
      tried.replace(tried.size() - std::min<size_t>(4, tried.size()), std::string::npos, ".jpg");
      if (!ReadZipDirectory(archives, candidate.path, tried, &data, nullptr)) continue;
    }
    found = std::move(tried);
    archive = &candidate;
    break;
  }
  if (!archive) {
    // The name is stored as requested, so the same request is answered by the lookup above without
    // reading the archives again.
    table.missing.emplace_back(name);
    return -1;
  }
  // Recorded before decoding, so the file is listed even if no texture comes of it.
  AddUniqueBSPPath(files, {found, archive->path, found});
  // Stored under the name found, not the one requested; a later request for "wall" reaches
  // "wall.tga" through its variants.
  return CreateBSPTextureFromFile(table, device, data, found, 0, true);
}

int32_t AddBSPLightmap(BSPTextureTable& table, gfx::Device* device, std::span<const uint8_t> pixels, int32_t width,
                       int32_t height, int32_t bits) {
  gfx::Texture* texture = LightmapTexture(device, pixels, width, height, bits);
  if (!texture) return -1;
  // The number is the index the new entry will get, so it must be taken before the push. The first
  // lightmap is "$Q1/2lightmap0".
  const int32_t number = static_cast<int32_t>(table.lightmaps.size());
  table.lightmaps.push_back({"$Q1/2lightmap" + std::to_string(number), texture, width, height});
  return number;
}

bool RestoreBSPLightmap(BSPTextureTable& table, gfx::Device* device, int32_t number, std::span<const uint8_t> pixels,
                        int32_t bits) {
  if (number < 0 || static_cast<size_t>(number) >= table.lightmaps.size()) return false;
  BSPLightmapEntry& entry = table.lightmaps[static_cast<size_t>(number)];
  if (entry.texture) entry.texture->Release();
  // Width and height come from the entry, so the pixels must be for that same size. On failure the
  // entry stays with a null texture and keeps its number.
  entry.texture = LightmapTexture(device, pixels, entry.width, entry.height, bits);
  return entry.texture != nullptr;
}

// The view points into the table's own string, so it must not be kept across changes to the table.
std::string_view BSPTextureName(const BSPTextureTable& table, int32_t number) {
  return number >= 0 && static_cast<size_t>(number) < table.textures.size()
             ? std::string_view(table.textures[static_cast<size_t>(number)].name)
             : std::string_view();
}

std::string_view BSPLightmapName(const BSPTextureTable& table, int32_t number) {
  return number >= 0 && static_cast<size_t>(number) < table.lightmaps.size()
             ? std::string_view(table.lightmaps[static_cast<size_t>(number)].name)
             : std::string_view();
}

void ReleaseBSPTextures(BSPTextureTable& table) {
  // The entries hold raw pointers that nothing else releases, so this must come before the table
  // is overwritten. The reset also forgets the missing names, which are then searched for again.
  ReleaseBSPDeviceTextures(table);
  table = BSPTextureTable{};
}

void ReleaseBSPLightmaps(BSPTextureTable& table) {
  for (BSPLightmapEntry& entry : table.lightmaps)
    if (entry.texture) entry.texture->Release();
  table.lightmaps.clear();
}

void ReleaseBSPDeviceTextures(BSPTextureTable& table) {
  // The null prevents a second release and is the mark by which RestoreBSPTextures picks the
  // entries to refill.
  for (BSPTextureEntry& entry : table.textures)
    if (entry.texture) entry.texture->Release(), entry.texture = nullptr;
  for (BSPLightmapEntry& entry : table.lightmaps)
    if (entry.texture) entry.texture->Release(), entry.texture = nullptr;
}

void RestoreBSPTextures(BSPTextureTable& table, gfx::Device* device, BSPArchiveTable& archives,
                        const BSPPathList& mounted) {
  std::vector<uint8_t> data;
  for (BSPTextureEntry& entry : table.textures) {
    if (entry.texture) continue;
    for (const BSPPathEntry& archive : mounted.entries) {
      // The stored name already has the extension that worked, so no variants are tried. The first
      // archive that holds it ends the search, whether or not the file decodes.
      if (!ReadZipDirectory(archives, archive.path, entry.name, &data, nullptr)) continue;
      TextureFromFile(device, data, entry);
      break;
    }
  }
}

std::vector<BSPColourKeyEntry> ParseBSPColourKeys(std::string_view text) {
  std::vector<BSPColourKeyEntry> keys;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // Steps past the line break; after a last line without one this lies beyond the text and ends
    // the loop.
    at = end + 1;
    if (line.empty() || line.front() != '"') continue;
    const size_t close = line.find('"', 1);
    if (close == std::string_view::npos) continue;
    BSPColourKeyEntry entry;
    entry.name = std::string(line.substr(1, close - 1));
    // Skips the closing quote and three more characters: in "a/b" = ColorKey, with the name
    // quoted, the quote is at 4 and the word at 8. The length check below matters because substr
    // throws for a start past the end.
    const size_t word = close + 4;
    if (word <= line.size() && EqualNoCaseAscii(line.substr(word, std::min<size_t>(8, line.size() - word)), "ColorKey"))
      entry.key = kBSPColourKeyMagenta;
    keys.push_back(std::move(entry));
  }
  return keys;
}

uint32_t FindBSPColourKey(const std::vector<BSPColourKeyEntry>& keys, std::string_view name) {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      // Both slashes are folded to one before comparing, so "Env/Sky" matches "env\sky".
      const char x = a[i] == '/' ? '\\' : a[i], y = b[i] == '/' ? '\\' : b[i];
      if (!EqualNoCaseAscii(std::string_view(&x, 1), std::string_view(&y, 1))) return false;
    }
    return true;
  };
  uint32_t key = 0;
  // There is no early exit, so a later line overrides an earlier one, even when it sets the key
  // back to 0.
  for (const BSPColourKeyEntry& entry : keys)
    if (same(entry.name, name)) key = entry.key;
  return key;
}

}  // namespace engine
