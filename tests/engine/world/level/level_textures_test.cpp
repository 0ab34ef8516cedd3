// Level textures on a real device: surface textures out of mounted archives
// with their extension retries and the missing list, lightmaps of every
// pixel size read back, colour keys from an options text.

#include "engine/world/level/level_textures.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/graphics2d/image_pixels.h"
#include "platform/imagefile/imagefile.h"
#include "tests/support/bsp_level_writer.h"
#include "tests/support/device_window.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace {

using namespace engine;

using testsupport::Tga;

// Makes an even grey 8 by 8 picture through the platform's own encoder. That writes to a path, so
// the file is read back to get the bytes that go into an archive member.
std::vector<uint8_t> Jpeg(const testsupport::TempFolder& folder) {
  platform::imagefile::DecodedImage image;
  image.width = image.height = 8;
  image.pixels.assign(64, 0xFF808080u);
  const std::string path = folder.File("grey.jpg");
  EXPECT_TRUE(platform::imagefile::WriteImageFile(path, platform::imagefile::FileType::Jpg, image));
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating lets a test replace an archive at the same path, as the missing-list check does with
// pak0.pk3.
void WriteZip(const std::string& path, const std::vector<testsupport::ZipWriterMember>& members) {
  const auto zip = testsupport::BuildZip(members);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
}

class LevelTexturesTest : public testsupport::DeviceWindowTest {
 protected:
  // The textures were made with the base class's device, so they are released before the base
  // teardown runs.
  void TearDown() override {
    ReleaseBSPTextures(table_);
    DeviceWindowTest::TearDown();
  }
  BSPTextureTable table_;
};

// Four different colours, one with a lower alpha, so that swapped channels, moved pixels or a lost
// alpha would all show in the comparison.
const std::vector<uint32_t> kPixels{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};

TEST_F(LevelTexturesTest, TexturesFromArchivesWithRetriesAndTheMissingList) {
  ASSERT_NO_FATAL_FAILURE(Open(64, 64));
  testsupport::TempFolder folder("level-textures");
  const auto tga = Tga(2, 2, kPixels);
  const auto jpg = Jpeg(folder);
  const std::string first = folder.File("pak0.pk3"), second = folder.File("pak1.pk3");
  WriteZip(first, {testsupport::MakeZipMember("textures/base/a.tga", 8, tga)});
  // Both archives hold a.tga, but this one is a single black pixel, so the width of the loaded
  // texture tells which archive it came from.
  WriteZip(second, {testsupport::MakeZipMember("textures/base/b.jpg", 0, jpg),
                    testsupport::MakeZipMember("textures/base/a.tga", 0, Tga(1, 1, {0xFF000000u}))});
  BSPArchiveTable archives;
  BSPPathList mounted, files;
  ASSERT_TRUE(AddBSPArchive(mounted, first));
  ASSERT_TRUE(AddBSPArchive(mounted, second));

  const int32_t a = LoadBSPTexture(table_, device_, archives, mounted, files, "textures/base/a");
  ASSERT_EQ(a, 0);
  // The name was asked for without an extension; the table keeps the name that was found.
  EXPECT_EQ(BSPTextureName(table_, a), "textures/base/a.tga");
  EXPECT_EQ(table_.textures[0].width, 2) << "the first archive holding it gives it";
  EXPECT_GT(table_.textures[0].texture->GetLevelCount(), 1u) << "a full mip chain";
  EXPECT_EQ(image::ReadLevel(table_.textures[0].texture, 0, 2, 2), kPixels);
  // Case does not matter, and the repeated load gives the old number instead of adding a texture;
  // the next new one below therefore gets number 1.
  EXPECT_EQ(LoadBSPTexture(table_, device_, archives, mounted, files, "TEXTURES/BASE/A.TGA"), a);

  // A ".tga" that only exists as ".jpg"; then the name without extension.
  const int32_t b = LoadBSPTexture(table_, device_, archives, mounted, files, "textures/base/b.tga");
  ASSERT_EQ(b, 1);
  EXPECT_EQ(BSPTextureName(table_, b), "textures/base/b.jpg");
  // The bare name also leads to the texture already loaded from the ".jpg".
  EXPECT_EQ(LoadBSPTexture(table_, device_, archives, mounted, files, "textures/base/b"), b);
  EXPECT_EQ(table_.textures[1].width, 8);
  // Four loads so far have added two entries, one for each texture made. The folder of an entry is
  // the path of the archive that gave it.
  ASSERT_EQ(files.entries.size(), 2u);
  EXPECT_EQ(files.entries[1].folder, second);

  // Missing once, missing for good: the archive gaining it later changes nothing.
  EXPECT_EQ(LoadBSPTexture(table_, device_, archives, mounted, files, "textures/base/c"), -1);
  // The rewritten archive now holds c.tga, which a fresh search for the bare name could find; the
  // second load must still give -1.
  WriteZip(first, {testsupport::MakeZipMember("textures/base/c.tga", 8, tga)});
  EXPECT_EQ(LoadBSPTexture(table_, device_, archives, mounted, files, "textures/base/c"), -1);
  // The failed load was for the bare name, and neither this lookup with another extension nor the
  // next one with false reports it as looked for.
  EXPECT_EQ(FindBSPTexture(table_, "textures/base/c.jpg", true), kBSPTextureNotLookedFor);
  EXPECT_EQ(FindBSPTexture(table_, "textures/base/c", false), kBSPTextureNotLookedFor);
  EXPECT_EQ(LoadBSPTexture(table_, device_, archives, mounted, files, ""), -1);
  // The table holds two textures, so 7 is out of range and gives an empty name.
  EXPECT_EQ(BSPTextureName(table_, 7), "");
}

TEST_F(LevelTexturesTest, LightmapsOfEveryPixelSize) {
  ASSERT_NO_FATAL_FAILURE(Open(64, 64));
  struct Case {
    int32_t bits;
    std::vector<uint8_t> pixels;
    uint32_t expected;
  };
  // 24 bits are read as red, green, blue with full alpha: 10, 20, 30 become 0A, 14, 1E. 32 bits
  // start with alpha. 8 bits repeat one value as grey. 16 bits are low byte first: 00 F8 is
  // 0xF800, whose top five bits are full red.
  for (const Case& c : {Case{24, {10, 20, 30}, 0xFF0A141Eu}, Case{32, {0x80, 1, 2, 3}, 0x80010203u},
                        Case{8, {0x40}, 0xFF404040u}, Case{16, {0x00, 0xF8}, 0xFFFF0000u}}) {
    SCOPED_TRACE(c.bits);
    const int32_t number = AddBSPLightmap(table_, device_, c.pixels, 1, 1, c.bits);
    ASSERT_GE(number, 0);
    EXPECT_EQ(BSPLightmapName(table_, number), "$Q1/2lightmap" + std::to_string(number));
    EXPECT_EQ(image::ReadLevel(table_.lightmaps[static_cast<size_t>(number)].texture, 0, 1, 1),
              std::vector<uint32_t>{c.expected});
  }
  EXPECT_EQ(table_.lightmaps.size(), 4u);
  // Two pixels of 24 bits need 6 bytes and 5 are given.
  EXPECT_EQ(AddBSPLightmap(table_, device_, std::vector<uint8_t>(5), 2, 1, 24), -1) << "fewer bytes than pixels";
  // Six bytes are more than two 12-bit pixels need, so it is the pixel size that is refused.
  EXPECT_EQ(AddBSPLightmap(table_, device_, std::vector<uint8_t>(6), 2, 1, 12), -1);
}

TEST_F(LevelTexturesTest, ColourKeys) {
  ASSERT_NO_FATAL_FAILURE(Open(64, 64));
  const auto keys = ParseBSPColourKeys(
      "\"textures/a.tga\" = ColorKey\r\n\"textures/b.tga\"  = ColorKey\nnot a line\n\"textures\\c.tga\" = colorkey\n"
      "\"textures/c.tga\" = nothing\n");
  // Both line endings are accepted and "not a line" is dropped. The entries for b.tga and the
  // "nothing" one still count, though they give no key.
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(FindBSPColourKey(keys, "TEXTURES\\A.TGA"), kBSPColourKeyMagenta);
  EXPECT_EQ(FindBSPColourKey(keys, "textures/b.tga"), 0u) << "two blanks before the equals sign";
  // Backslash and slash compare equal, so two entries match this name, and the later "nothing"
  // overrides the earlier key.
  EXPECT_EQ(FindBSPColourKey(keys, "textures/c.tga"), 0u) << "the last matching entry";
  EXPECT_EQ(FindBSPColourKey(keys, "textures/d.tga"), 0u);

  const int32_t keyed = CreateBSPTextureFromFile(table_, device_, Tga(2, 1, {kBSPColourKeyMagenta, 0xFF123456u}),
                                                 "keyed.tga", kBSPColourKeyMagenta, false);
  ASSERT_EQ(keyed, 0);
  // A 2 by 1 picture halves once to 1 by 1, which makes two levels.
  EXPECT_EQ(table_.textures[0].texture->GetLevelCount(), 2u);
  // The pixel equal to the key becomes 0, with alpha and colour both cleared, while its neighbour
  // is unchanged.
  EXPECT_EQ(image::ReadLevel(table_.textures[0].texture, 0, 2, 1), (std::vector<uint32_t>{0, 0xFF123456u}));
  // Three bytes cannot be decoded as a picture, so the result is -1 and not a texture number.
  EXPECT_EQ(CreateBSPTextureFromFile(table_, device_, std::vector<uint8_t>{1, 2, 3}, "bad.tga", 0, true), -1);
}

}  // namespace
