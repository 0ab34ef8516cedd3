// The memory-block module: block commands with their errors, and the
// exchange with real images, bitmaps and sounds on the real device (and
// meshes through the hooks), byte for byte in the blocks' layouts.
#include "engine/scene/memblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/arrays.h"
#include "engine/core/core_data.h"
#include "engine/core/engine_strings.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/data/memblock_layouts.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/basic2d_module.h"
#include "engine/graphics2d/bitmap.h"
#include "engine/graphics2d/bitmap_module.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_module.h"
#include "engine/media/sound.h"
#include "engine/media/sound_module.h"
#include "engine/scene/memblock_internal.h"
#include "engine/scene/memblock_module.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"

namespace {

using namespace engine;
using namespace engine::memblock;

int32_t TakeError() {
  const int32_t e = EngineErrorRecord().currentError;
  EngineErrorRecord().currentError = 0;
  return e;
}

std::vector<uint8_t> Bytes(int32_t id) {
  const auto span = MemblockBytes(id);
  return std::vector<uint8_t>(span.begin(), span.end());
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) PutU32(out.data() + 4 * i++, w);
  return out;
}

class MemblockCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetErrorHandler(&EngineErrorRecord());
    memblock::SetErrorHandler(&EngineErrorRecord());
    memblock::Constructor(nullptr);
    TakeError();
  }
  void TearDown() override { memblock::Destructor(); }
};

TEST_F(MemblockCommands, BlocksAreMadeReadAndWrittenInsideTheirBounds) {
  EXPECT_EQ(CreateMemblock(1, 0), 0);
  EXPECT_EQ(TakeError(), 5106);
  ASSERT_EQ(CreateMemblock(1, 10), 1);
  EXPECT_EQ(Bytes(1), std::vector<uint8_t>(10, 0));
  uint8_t* first = GetMemblockPointer(1);
  EXPECT_EQ(CreateMemblock(1, 20), 0);
  EXPECT_EQ(TakeError(), 5102);
  EXPECT_EQ(GetMemblockPointer(1), first);
  EXPECT_EQ(GetMemblockSize(1), 10);
  ASSERT_EQ(CreateMemblock(257, 4), 1);

  struct Case {
    void (*command)();
    int32_t error;
  };
  const Case cases[] = {
      {[] { CreateMemblock(0, 4); }, 5101},
      {[] { CreateMemblock(258, 4); }, 5101},
      {[] { WriteMemblockDword(1, 6, 1); }, 0},
      {[] { WriteMemblockDword(1, 7, 1); }, 5105},
      {[] { WriteMemblockWord(1, 8, 1); }, 0},
      {[] { WriteMemblockWord(1, 9, 1); }, 5105},
      {[] { WriteMemblockWord(1, 0, 65536); }, 5108},
      {[] { WriteMemblockWord(1, 0, -1); }, 5108},
      {[] { WriteMemblockByte(1, 9, 1); }, 0},
      {[] { WriteMemblockByte(1, 10, 1); }, 5105},
      {[] { WriteMemblockByte(1, -1, 1); }, 5105},
      {[] { WriteMemblockByte(1, 0, 256); }, 5107},
      {[] { WriteMemblockByte(1, 0, -1); }, 5107},
      {[] { WriteMemblockByte(2, 0, 1); }, 5103},
      {[] { EXPECT_EQ(ReadMemblockFloat(1, 7), 0.0f); }, 5105},
      {[] { EXPECT_EQ(MemblockExist(300), 0); }, 5101},
      {[] { EXPECT_EQ(GetMemblockPointer(2), nullptr); }, 5103},
      {[] { DeleteMemblock(2); }, 5103},
      {[] { CopyMemblock(1, 256, 0, 0, 1); }, 5101},
      {[] { CopyMemblock(257, 1, 0, 0, 1); }, 5101},
      {[] { CopyMemblock(1, 2, 0, 0, 1); }, 5103},
      {[] { CopyMemblock(1, 1, 10, 0, 0); }, 5105},
      {[] { CopyMemblock(1, 1, 0, 0, 11); }, 5105},
      {[] { CopyMemblock(1, 1, 5, 0, -4); }, 5105},  // nothing before either block is touched
      {[] { CopyMemblock(1, 1, 0, 5, 0x7FFFFFFF); }, 5105},
  };
  for (const Case& c : cases) {
    c.command();
    EXPECT_EQ(TakeError(), c.error) << "case " << (&c - cases);
  }
  EXPECT_EQ(Bytes(1), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 0, 1, 1}));

  WriteMemblockWord(1, 0, 0xBEEF);
  WriteMemblockByte(1, 2, uint8_t{200});
  WriteMemblockWord(1, 3, uint16_t{0xFFFF});
  EXPECT_EQ(ReadMemblockWord(1, 0), 0xBEEF);
  EXPECT_EQ(ReadMemblockByte(1, 0), 0xEF);  // little-endian
  EXPECT_EQ(ReadMemblockByte(1, 2), 200);
  EXPECT_EQ(ReadMemblockWord(1, 3), 0xFFFF);
  WriteMemblockDword(1, 4, -2);
  EXPECT_EQ(ReadMemblockDword(1, 4), -2);
  WriteMemblockFloat(1, 6, 1.5f);
  EXPECT_EQ(ReadMemblockFloat(1, 6), 1.5f);

  // A copy of 4 bytes from position 6 of a 10-byte block works; the ranges
  // may overlap.
  ASSERT_EQ(CreateMemblock(3, 10), 1);
  CopyMemblock(1, 3, 6, 0, 4);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(ReadMemblockFloat(3, 0), 1.5f);
  CopyMemblock(3, 3, 0, 1, 4);
  EXPECT_EQ(ReadMemblockFloat(3, 1), 1.5f);

  int32_t* sizes = nullptr;
  uint8_t** pointers = nullptr;
  GetMemblockTables(&sizes, &pointers);
  EXPECT_EQ(sizes[3], 10);
  EXPECT_EQ(pointers[1], first);
  EXPECT_EQ(pointers[2], nullptr);

  DeleteMemblock(1);
  EXPECT_EQ(MemblockExist(1), 0);
  EXPECT_EQ(GetMemblockSize(1), 0);
  EXPECT_EQ(TakeError(), 5103);
}

TEST_F(MemblockCommands, EntriesOfTheFileAndMultiplayerModulesAreQuiet) {
  EXPECT_EQ(GetMemblockSizeQuiet(0), 0);
  EXPECT_EQ(GetMemblockPointerQuiet(5), nullptr);
  FreeMemblockQuiet(5);
  EXPECT_TRUE(MemblockBytes(300).empty());
  EXPECT_EQ(TakeError(), 0);

  uint8_t* p = ReplaceMemblock(5, 8);
  ASSERT_NE(p, nullptr);
  p[0] = 9;
  EXPECT_EQ(ReplaceMemblock(5, 0), nullptr);  // freed, then refused
  EXPECT_EQ(TakeError(), 5106);
  EXPECT_EQ(MemblockExist(5), 0);

  const uint8_t message[] = {1, 2, 3};
  ASSERT_TRUE(MakeMemblockFromBytes(257, message, 3));
  EXPECT_EQ(Bytes(257), (std::vector<uint8_t>{1, 2, 3}));
  SetMemblockSizeQuiet(257, 2);
  EXPECT_EQ(GetMemblockSizeQuiet(257), 2);
  EXPECT_FALSE(MakeMemblockFromBytes(258, message, 3));
  EXPECT_EQ(TakeError(), 5101);
}

TEST_F(MemblockCommands, ArraysExchangeTheirDataAreaOnly) {
  // An engine array of three 4-byte integers (type 0).
  ArrayPointer array = DimArray(nullptr, 4 * 4096, 2);
  ASSERT_NE(array, nullptr);
  for (int i = 0; i < 3; ++i) {
    const int32_t value = 0x01010101 * (i + 1);
    std::memcpy(array[i], &value, 4);
  }
  ASSERT_EQ(MakeMemblockFromArray(4, array), 1);
  EXPECT_EQ(Bytes(4), (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
  WriteMemblockByte(4, 0, 99);
  ASSERT_EQ(MakeArrayFromMemblock(array, 4), 1);
  EXPECT_EQ(array[0][0], 99);

  // A block shorter than the data area fills only what it holds.
  const uint8_t two[] = {7, 7};
  MakeMemblockFromBytes(6, two, 2);
  MakeArrayFromMemblock(array, 6);
  EXPECT_EQ(array[0][1], 7);
  EXPECT_EQ(array[0][2], 1);
  // No block: nothing copied, no error.
  EXPECT_EQ(MakeArrayFromMemblock(array, 7), 1);
  EXPECT_EQ(TakeError(), 0);

  EXPECT_EQ(MakeMemblockFromArray(4, nullptr), 0);
  EXPECT_EQ(TakeError(), 109);
  EmptyArray(array);
  EXPECT_EQ(MakeMemblockFromArray(4, array), 0);
  EXPECT_EQ(TakeError(), 53);
  FreeArray(array);
}

// An array that owns texts (a string array, a type with a string field)
// takes no block's bytes, wherever the block came from: its elements stay
// its own texts, which it frees once. Arrays of plain fields take them.
TEST_F(MemblockCommands, ArraysThatOwnTextsTakeNoBlock) {
  const char descriptor[] = "Named:9:LS:Plain:10:LL:";
  SetTypeDescriptor(descriptor, sizeof descriptor - 1);
  const struct {
    const char* name;
    int32_t typeCode;
    bool ownsTexts;
  } cases[] = {{"string array", 8 * 4096 + kStringArrayType, true},
               {"type with a string", 12 * 4096 + 9, true},
               {"type of integers", 8 * 4096 + 10, false},
               {"integers", 4 * 4096 + 1, false}};
  for (const auto& c : cases) {
    ArrayPointer array = DimArray(nullptr, c.typeCode, 2);
    ASSERT_NE(array, nullptr) << c.name;
    // Each text where its array keeps it: a string array's in its slot, the
    // type's after its integer.
    const size_t at = c.typeCode % 4096 == kStringArrayType ? 0 : 4;
    if (c.ownsTexts) {
      for (int i = 0; i < 3; ++i) {
        char* text = NewEngineString("text");
        std::memcpy(array[i] + at, &text, sizeof text);
      }
    }
    // The array's own bytes; a block made from it (refused for an array
    // that owns texts: its bytes are the addresses of its texts) and a
    // block of bytes of its size.
    const uint8_t* data = ArrayDataArea(array);
    const std::vector<uint8_t> before(data, data + 3 * ArrayHeaderOf(array)->elementSize);
    EXPECT_EQ(MakeMemblockFromArray(5, array), c.ownsTexts ? 0 : 1) << c.name;
    EXPECT_EQ(TakeError(), c.ownsTexts ? errors::kArrayTypeCannotBeSaved : 0) << c.name;
    EXPECT_EQ(MemblockExist(5), c.ownsTexts ? 0 : 1) << c.name;
    std::vector<uint8_t> bytes(before.size(), 0x41);
    ASSERT_TRUE(MakeMemblockFromBytes(6, bytes.data(), static_cast<int32_t>(bytes.size())));
    EXPECT_EQ(MakeArrayFromMemblock(array, 6), c.ownsTexts ? 0 : 1) << c.name;
    EXPECT_EQ(TakeError(), c.ownsTexts ? errors::kArrayTypeCannotBeSaved : 0) << c.name;
    if (c.ownsTexts) {
      EXPECT_EQ(std::vector<uint8_t>(data, data + before.size()), before) << c.name << ": the array is as it was";
    }
    // The array frees only what it made (the sanitizer build sees any other):
    // each element as it is deleted, a string array's rest with the array.
    ArrayDeleteElement(array, 0);
    if (c.typeCode % 4096 == 9)
      while (ArrayHeaderOf(array)->count > 0) ArrayDeleteElement(array, 0);
    FreeArray(array);
  }
  SetTypeDescriptor(nullptr, 0);
}

// A mesh module of the test's own behind the hooks: mesh 3 is one triangle.
std::vector<uint8_t> g_madeVertices;
int32_t g_madeCount = -1;

void TestMeshData(int32_t mesh, uint32_t* format, int32_t* bytesPerVertex, int32_t* count, uint8_t** vertices,
                  int32_t* byteCount, int32_t mode) {
  if (mode != 1) {
    delete[] * vertices;
    *vertices = nullptr;
    return;
  }
  if (mesh != 3) return;
  *format = 0x002;  // positions only
  *bytesPerVertex = 12;
  *count = 3;
  *byteCount = 36;
  *vertices = new uint8_t[36];
  for (int i = 0; i < 36; ++i) (*vertices)[i] = static_cast<uint8_t>(i);
}

// Mesh 6 is refused, as the object module refuses a block it cannot store.
bool TestMakeMesh(int32_t mesh, uint32_t format, int32_t bytesPerVertex, const uint8_t* vertices, int32_t count) {
  EXPECT_EQ(format, 0x002u);
  if (mesh == 6) return false;
  g_madeVertices.assign(vertices, vertices + static_cast<size_t>(bytesPerVertex) * count);
  g_madeCount = count;
  return true;
}

TEST_F(MemblockCommands, MeshesGoThroughTheHooksAndTheirLayout) {
  // Unbound: no vertices come back.
  EXPECT_EQ(MakeMemblockFromMesh(1, 3), 0);
  EXPECT_EQ(TakeError(), 7003);
  ASSERT_TRUE(MakeMemblockFromBytes(2, Words({2, 12, 0}).data(), 12));
  EXPECT_EQ(MakeMeshFromMemblock(3, 2), 0);

  BindMeshHooks({TestMeshData, TestMakeMesh});
  EXPECT_EQ(MakeMemblockFromMesh(1, 0), 0);
  EXPECT_EQ(TakeError(), 7001);
  EXPECT_EQ(MakeMemblockFromMesh(1, 4), 0);
  EXPECT_EQ(TakeError(), 7003);
  EXPECT_EQ(MakeMemblockFromMesh(1, 22000000), 0);  // the largest number: only missing
  EXPECT_EQ(TakeError(), 7003);
  EXPECT_EQ(MakeMemblockFromMesh(1, 22000001), 0);
  EXPECT_EQ(TakeError(), 7001);
  ASSERT_EQ(MakeMemblockFromMesh(1, 3), 1);
  std::vector<uint8_t> expected = Words({2, 12, 3});
  for (int i = 0; i < 36; ++i) expected.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(Bytes(1), expected);
  ASSERT_EQ(MakeMeshFromMemblock(5, 1), 1);
  EXPECT_EQ(g_madeCount, 3);
  EXPECT_EQ(g_madeVertices, std::vector<uint8_t>(expected.begin() + 12, expected.end()));
  // A mesh the object module refuses is not reported as made.
  EXPECT_EQ(MakeMeshFromMemblock(6, 1), 0);

  // A header that claims more vertices than the block holds makes nothing.
  g_madeCount = -1;
  WriteMemblockDword(1, 8, 4);
  EXPECT_EQ(MakeMeshFromMemblock(5, 1), 0);
  EXPECT_EQ(TakeError(), 5105);
  EXPECT_EQ(g_madeCount, -1);
  EXPECT_EQ(MakeMeshFromMemblock(5, 9), 0);
  EXPECT_EQ(TakeError(), 5103);
  BindMeshHooks({});
}

// ---- Images, bitmaps and sounds on the real device ------------------------------------

constexpr int kWidth = 64;
constexpr int kHeight = 48;

class MemblockExchange : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"basic2d", "image", "bitmap", "sound"});
  }
  static void TearDownTestSuite() {
    sound::Destructor();
    bitmap::Destructor();
    image::Destructor();
    basic2d::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }
  void SetUp() override {
    memblock::SetErrorHandler(&EngineErrorRecord());
    memblock::Constructor(nullptr);
    TakeError();
  }
  void TearDown() override { memblock::Destructor(); }
  static inline platform::window::Handle window_ = 0;
};

TEST_F(MemblockExchange, ImagesTravelInTheirLayoutByteForByte) {
  // A 2 x 2 image of depth 32: 2, 2, 32, then its 16 pixel bytes (blue,
  // green, red, alpha each).
  const uint32_t picture[4] = {0xFF102030u, 0x80405060u, 0x00708090u, 0xFFA0B0C0u};
  std::vector<uint8_t> block = Words({2, 2, 32});
  block.insert(block.end(), reinterpret_cast<const uint8_t*>(picture), reinterpret_cast<const uint8_t*>(picture) + 16);
  ASSERT_TRUE(MakeMemblockFromBytes(1, block.data(), static_cast<int32_t>(block.size())));
  ASSERT_EQ(MakeImageFromMemblock(7, 1), 1);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(image::GetImageWidth(7), 2);
  ASSERT_EQ(MakeMemblockFromImage(2, 7), 1);
  EXPECT_EQ(Bytes(2), block);
  EXPECT_EQ(GetMemblockSize(2), 28);

  EXPECT_EQ(MakeMemblockFromImage(2, 0), 0);
  EXPECT_EQ(TakeError(), 501);
  EXPECT_EQ(MakeMemblockFromImage(2, 8), 0);
  EXPECT_EQ(TakeError(), 502);
  EXPECT_EQ(MakeImageFromMemblock(8, 9), 0);
  EXPECT_EQ(TakeError(), 5103);
  EXPECT_EQ(MakeMemblockFromImage(258, 7), 0);
  EXPECT_EQ(TakeError(), 5101);

  // A header that claims more rows than the block holds makes nothing.
  WriteMemblockDword(1, 4, 3);
  EXPECT_EQ(MakeImageFromMemblock(8, 1), 0);
  EXPECT_EQ(TakeError(), 5105);
  EXPECT_EQ(image::IsImagePresent(8), 0);
  WriteMemblockDword(1, 4, 0x7FFFFFFF);
  WriteMemblockDword(1, 0, 0x7FFFFFFF);
  EXPECT_EQ(MakeImageFromMemblock(8, 1), 0);
  EXPECT_EQ(TakeError(), 5105);
}

TEST_F(MemblockExchange, BitmapsAndTheScreenTravelInTheImageLayout) {
  const int32_t depth = bitmap::GetBitmapDepth(0);
  ASSERT_TRUE(depth == 32 || depth == 16);
  const size_t pixel = static_cast<size_t>(depth / 8);
  std::vector<uint8_t> block = Words({4, 2, static_cast<uint32_t>(depth)});
  for (size_t i = 0; i < 8 * pixel; ++i) block.push_back(static_cast<uint8_t>(0x11 * (i % 15 + 1)));
  if (depth == 32)
    for (size_t i = 0; i < 8; ++i) block[12 + 4 * i + 3] = 0xFF;  // the display keeps no alpha
  ASSERT_TRUE(MakeMemblockFromBytes(1, block.data(), static_cast<int32_t>(block.size())));
  ASSERT_EQ(MakeBitmapFromMemblock(3, 1), 1);
  EXPECT_EQ(bitmap::GetBitmapWidth(3), 4);
  ASSERT_EQ(MakeMemblockFromBitmap(1, 3), 1);  // replaces block 1 without an error
  EXPECT_EQ(TakeError(), 0);
  EXPECT_NE(GetMemblockPointer(1), nullptr);
  EXPECT_EQ(Bytes(1), block);

  // The screen: its size and depth, then its rows.
  basic2d::ClearScreen(0xFF336699u);
  ASSERT_EQ(MakeMemblockFromBitmap(2, 0), 1);
  EXPECT_EQ(ReadMemblockDword(2, 0), kWidth);
  EXPECT_EQ(ReadMemblockDword(2, 4), kHeight);
  EXPECT_EQ(GetMemblockSize(2), 12 + kWidth * kHeight * depth / 8);
  if (depth == 32) {
    EXPECT_EQ(static_cast<uint32_t>(ReadMemblockDword(2, 12)) & 0xFFFFFFu, 0x336699u);
  }

  EXPECT_EQ(MakeMemblockFromBitmap(2, 5), 0);
  EXPECT_EQ(TakeError(), 1002);
  // Numbers run to 22,000,000, as the bitmap module keeps them: the largest
  // is only missing, the one past it illegal.
  EXPECT_EQ(MakeMemblockFromBitmap(2, 22000000), 0);
  EXPECT_EQ(TakeError(), 1002);
  EXPECT_EQ(MakeMemblockFromBitmap(2, 22000001), 0);
  EXPECT_EQ(TakeError(), 1001);
  WriteMemblockDword(1, 0, 5);  // one pixel more per row than the block holds
  EXPECT_EQ(MakeBitmapFromMemblock(4, 1), 0);
  EXPECT_EQ(TakeError(), 5105);
  EXPECT_EQ(bitmap::BitmapExist(4), 0);

  // Sizes the device cannot make: no bitmap, and 0 (also over one made
  // before under the number).
  const struct { uint32_t width, height; } tooLarge[] = {{20000, 1}, {1, 20000}};
  for (const auto& c : tooLarge) {
    SCOPED_TRACE(c.width);
    std::vector<uint8_t> big = Words({c.width, c.height, static_cast<uint32_t>(depth)});
    big.resize(big.size() + static_cast<size_t>(c.width) * c.height * pixel);
    ASSERT_TRUE(MakeMemblockFromBytes(5, big.data(), static_cast<int32_t>(big.size())));
    ASSERT_EQ(MakeBitmapFromMemblock(6, 2), 1);  // the screen's block makes bitmap 6
    EXPECT_EQ(MakeBitmapFromMemblock(6, 5), 0);
    EXPECT_EQ(bitmap::BitmapExist(6), 0);
  }
  TakeError();
}

TEST_F(MemblockExchange, SoundsTravelInTheirLayout) {
  // One second of 22,050 Hz 16-bit mono PCM.
  std::vector<uint8_t> block = Words({1, 1, 22050, 44100, 2, 16, 0});
  for (int i = 0; i < 44100; ++i) block.push_back(static_cast<uint8_t>(i * 3));
  ASSERT_TRUE(MakeMemblockFromBytes(1, block.data(), static_cast<int32_t>(block.size())));
  ASSERT_EQ(MakeSoundFromMemblock(4, 1), 1);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(sound::SoundExist(4), 1);
  ASSERT_EQ(MakeMemblockFromSound(2, 4), 1);
  EXPECT_EQ(GetMemblockSize(2), 28 + 44100);
  EXPECT_EQ(Bytes(2), block);

  EXPECT_EQ(MakeMemblockFromSound(2, 5), 0);
  EXPECT_EQ(TakeError(), 3004);
  EXPECT_EQ(MakeMemblockFromSound(2, 22000000), 0);
  EXPECT_EQ(TakeError(), 3004);
  EXPECT_EQ(MakeMemblockFromSound(2, 22000001), 0);
  EXPECT_EQ(TakeError(), 3001);
  // Blocks the sound module refuses (too short for the header, without
  // channels): its own load error, and 0.
  std::vector<uint8_t> noChannels = block;
  noChannels[4] = 0;
  const std::vector<uint8_t> refused[] = {std::vector<uint8_t>(block.begin(), block.begin() + 20), noChannels};
  for (const auto& bytes : refused) {
    SCOPED_TRACE(&bytes - refused);
    ASSERT_TRUE(MakeMemblockFromBytes(3, bytes.data(), static_cast<int32_t>(bytes.size())));
    EXPECT_EQ(MakeSoundFromMemblock(5, 3), 0);
    EXPECT_EQ(TakeError(), 3002);
    EXPECT_EQ(sound::SoundExist(5), 0);
  }
}

}  // namespace
