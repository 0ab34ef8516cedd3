// The one rule every writer and reader of the engine keeps, through the
// commands of the call layer on the running engine: on a disk that fills
// half way through the new contents the old file stays whole, the failure is
// recorded (the command's error, or a line on the trace where the command
// drops its errors) and no file of the writer's is left; a file larger than
// memory is refused by every loader before anything is allocated; a FIFO
// under a file's name holds no reader; and a link another user planted in a
// shared folder sends no writer to the user's own file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/calls/call_layer.h"
#include "engine/core/errors.h"
#include "platform/os/os.h"
#include "platform/os/trace.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::SmallDisk;
using testsupport::TempFolder;

constexpr int32_t kIntegerCode = 4 * 4096 + 1;
// What the writers find free: less than half of any new contents below.
constexpr uint64_t kLeftFree = 32 * 1024;

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> g_trace;
void KeepTrace(platform::os::TraceArea, std::string_view text) { g_trace.emplace_back(text); }

class FileRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The disk first: its mount namespace is made before the engine starts
    // threads of its own.
    disk_ = new SmallDisk(2 << 20);
    scratch_ = new TempFolder("file-rules");
    if (disk_->ok()) setenv("ZORBO_REGISTRY_DIR", disk_->File("registry").c_str(), 1);
    ASSERT_EQ(engine::EngineStart(), 1);
  }
  static void TearDownTestSuite() {
    delete scratch_;
    delete disk_;
  }
  void SetUp() override {
    platform::os::SetTraceSink(KeepTrace);
    platform::os::SetTraceAreas("os,registry");
    g_trace.clear();
  }
  void TearDown() override {
    platform::os::SetTraceAreas("");
    platform::os::SetTraceSink(nullptr);
  }
  static SmallDisk* disk_;
  static TempFolder* scratch_;
};

SmallDisk* FileRules::disk_ = nullptr;
TempFolder* FileRules::scratch_ = nullptr;

// A block file of 100 KB for ReadFileBlock and a folder block holding it as
// x.bin for ReadDirBlock, on a disk with room.
std::string BlockFile(const TempFolder& scratch, bool folder) {
  const std::string bytes(100 * 1024, 'n');
  std::string block;
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) block += static_cast<char>(v >> (8 * i));
  };
  if (folder) {
    u32(1);
    u32(6);
    block += std::string("x.bin", 6);
  }
  u32(static_cast<uint32_t>(bytes.size()));
  block += bytes;
  const std::string path = scratch.File(folder ? "folder.blk" : "file.blk");
  Put(path, block);
  return path;
}

TEST_F(FileRules, OnAFullDiskEveryWriterKeepsTheOldFileWhole) {
  if (!disk_->ok()) GTEST_SKIP() << disk_->why();
  enum class Kind { kReplaces, kMakesNew, kInPlace };
  struct Writer {
    const char* what;
    Kind kind;
    std::string path;
    void (*prepare)(const std::string& path);  // before the disk fills (may be null)
    void (*write)(const std::string& path);
    int32_t error;  // recorded; 0 where the command drops its errors and the trace tells
    uint64_t leftFree = kLeftFree;
    // Where the command drops its error, the system's error it failed with
    // (errno when it returns) stands for it; 0 where the trace tells.
    int systemError = 0;
  };
  static std::string fileBlock, folderBlock;
  fileBlock = BlockFile(*scratch_, false);
  folderBlock = BlockFile(*scratch_, true);
  const std::string old(3000, 'o');
  const Writer writers[] = {
      {"WriteRegistryString", Kind::kReplaces, disk_->File("registry/HKEY_LOCAL_MACHINE.reg"),
       [](const std::string&) {
         for (int i = 0; i < 300; ++i)
           engine::WriteRegistryString("Software\\Test", ("V" + std::to_string(i)).c_str(),
                                       std::string(200, 'v').c_str());
       },
       [](const std::string&) { engine::WriteRegistryString("Software\\Test", "New", "value"); }, 0},
      {"SaveArray", Kind::kReplaces, disk_->File("array.bin"), nullptr,
       [](const std::string& path) {
         engine::ArrayPointer array = engine::DimArray(nullptr, kIntegerCode, 30000);
         engine::SaveArray(path.c_str(), array);
         engine::FreeArray(array);
       },
       engine::errors::kArrayFileCannotBeCreated},
      {"SaveImage", Kind::kReplaces, disk_->File("image.bmp"), nullptr,
       [](const std::string& path) {
         engine::GetImageFromScreen(1, 0, 0, 256, 256);
         engine::SaveImage(path.c_str(), 1);
       },
       engine::errors::kImageGrabOrSaveFailed},
      {"SaveObject", Kind::kMakesNew, disk_->File("object.zmx"), nullptr,
       [](const std::string& path) {
         engine::MakeObjectSphere(1, 10, 80, 80);
         engine::SaveObject(path.c_str(), 1);
       },
       engine::errors::kObjectFileNotSaved},
      // A box's mesh is a small file: the disk is full before it.
      {"SaveMesh", Kind::kReplaces, disk_->File("mesh.x"), nullptr,
       [](const std::string& path) {
         engine::MakeObjectBox(2, 10);
         engine::MakeMeshFromObjectNumber(1, 2);
         engine::SaveMesh(path.c_str(), 1);
       },
       0, 0},
      {"CopyFile", Kind::kMakesNew, disk_->File("copy.bin"),
       [](const std::string&) { Put(fileBlock + ".source", std::string(100 * 1024, 'c')); },
       [](const std::string& path) { engine::CopyFile((fileBlock + ".source").c_str(), path.c_str()); }, 0, kLeftFree,
       ENOSPC},
      {"ReadFileBlock", Kind::kReplaces, disk_->File("block.bin"), nullptr,
       [](const std::string& path) {
         engine::OpenToRead(1, fileBlock.c_str());
         engine::ReadFileBlock(1, path.c_str());
         engine::CloseFile(1);
       },
       0},
      {"ReadDirBlock", Kind::kReplaces, disk_->File("tree/x.bin"), nullptr,
       [](const std::string& path) {
         engine::OpenToRead(1, folderBlock.c_str());
         engine::ReadDirBlock(1, fs::path(path).parent_path().c_str());
         engine::CloseFile(1);
       },
       0},
      {"a file handle (WriteMemblock)", Kind::kMakesNew, disk_->File("handle.bin"), nullptr,
       [](const std::string& path) {
         engine::CreateMemblock(1, 100 * 1024);
         engine::OpenToWrite(2, path.c_str());
         engine::WriteMemblock(2, 1);
         engine::CloseFile(2);
         engine::DeleteFile(path.c_str());
       },
       engine::errors::kFileWriteFailed},
      {"WriteByteToFile", Kind::kInPlace, disk_->File("byte.bin"), nullptr,
       [](const std::string& path) { engine::WriteByteToFile(path.c_str(), 0, 'X'); }, 0},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    disk_->Free();
    if (w.kind != Kind::kMakesNew) Put(w.path, old);
    if (w.prepare) w.prepare(w.path);
    const std::string before = w.kind == Kind::kMakesNew ? "" : Text(w.path);
    const std::string folder = fs::path(w.path).parent_path();
    const std::vector<std::string> names = Names(folder);
    ASSERT_TRUE(disk_->FillLeaving(w.leftFree));
    engine::SetRunTimeError(0);
    g_trace.clear();
    errno = 0;
    w.write(w.path);
    const int systemError = errno;
    const int32_t error = engine::GetRunTimeError();
    disk_->Free();
    switch (w.kind) {
      case Kind::kReplaces: EXPECT_EQ(Text(w.path), before) << "the old file was not kept whole"; break;
      case Kind::kMakesNew: EXPECT_FALSE(fs::exists(w.path)) << "a part of the new file was left"; break;
      case Kind::kInPlace: EXPECT_EQ(Text(w.path), "X" + before.substr(1)); break;
    }
    EXPECT_EQ(Names(folder), names) << "a file of the writer's was left";
    if (w.error != 0) {
      EXPECT_EQ(error, w.error);
    } else if (w.systemError != 0) {
      EXPECT_EQ(systemError, w.systemError) << std::strerror(systemError);
    } else if (w.kind != Kind::kInPlace) {
      EXPECT_TRUE(std::any_of(g_trace.begin(), g_trace.end(), [](const std::string& line) {
        return line.find("cannot write") != std::string::npos;
      })) << "the failure left no trace";
    }
    engine::SetRunTimeError(0);
  }
  fs::remove_all(disk_->File("registry"));
}

// A file larger than memory (a sparse one of 2 TiB) under each loader's
// name: each load fails as for a file it cannot read, without a crash.
TEST_F(FileRules, AFileLargerThanMemoryIsRefusedByEveryLoader) {
  const std::string huge = scratch_->File("huge");
  Put(huge, "start");
  std::error_code sized;
  fs::resize_file(huge, uint64_t{2} << 40, sized);
  if (sized) GTEST_SKIP() << "no sparse file of 2 TiB here: " << sized.message();
  for (const char* name : {"huge.png", "huge.bmp", "huge.x"}) fs::create_symlink(huge, scratch_->File(name));
  const struct {
    const char* what;
    void (*load)(const std::string& folder);
  } loaders[] = {
      {"LoadImage", [](const std::string& f) { engine::LoadImage((f + "/huge.png").c_str(), 3); }},
      {"LoadBitmap", [](const std::string& f) { engine::LoadBitmap((f + "/huge.bmp").c_str(), 1); }},
      {"LoadObject", [](const std::string& f) { engine::LoadObject((f + "/huge.x").c_str(), 3); }},
      {"LoadMesh", [](const std::string& f) { engine::LoadMesh((f + "/huge.x").c_str(), 3); }},
  };
  for (const auto& l : loaders) {
    SCOPED_TRACE(l.what);
    engine::SetRunTimeError(0);
    l.load(scratch_->path().string());
    EXPECT_NE(engine::GetRunTimeError(), 0);
  }
  engine::SetRunTimeError(0);
}

// A FIFO with no writer under the name each reader is given: every reader
// opens its file by the one reader's rules (without blocking, regular files
// only), so each fails at once, whatever library reads the format.
TEST_F(FileRules, AFifoUnderTheNameHoldsNoReader) {
  const struct {
    const char* what;
    const char* name;
    bool (*load)(const std::string& path);  // true when nothing was made
  } readers[] = {
      {"LoadSound", "sound.wav",
       [](const std::string& p) { return engine::LoadSound(p.c_str(), 1), !engine::SoundExist(1); }},
      {"Load3DSound", "sound3d.wav",
       [](const std::string& p) { return engine::Load3DSound(p.c_str(), 2), !engine::SoundExist(2); }},
      {"LoadMusic", "music.wav",
       [](const std::string& p) { return engine::LoadMusic(p.c_str(), 1), !engine::MusicExist(1); }},
      {"LoadIconFromFile", "icon.ico", [](const std::string& p) { return engine::LoadIconFromFile(p.c_str()) == 0; }},
      {"LoadImage", "image.png",
       [](const std::string& p) { return engine::LoadImage(p.c_str(), 7), !engine::ImageExist(7); }},
      {"LoadObject", "object.x",
       [](const std::string& p) { return engine::LoadObject(p.c_str(), 7), !engine::ObjectExist(7); }},
      {"LoadBitmap", "bitmap.bmp",
       [](const std::string& p) { return engine::LoadBitmap(p.c_str(), 7), !engine::BitmapExist(7); }},
      {"LoadMesh", "mesh.x",
       [](const std::string& p) { return engine::LoadMesh(p.c_str(), 7), !engine::MeshExist(7); }},
      {"LoadEffectNumber", "effect.fx",
       [](const std::string& p) { return engine::LoadEffectNumber(p.c_str(), 7, 0), !engine::EffectExist(7); }},
      {"LoadVertexShader", "shader.vsh",
       [](const std::string& p) { return engine::LoadVertexShader(7, p.c_str()), !engine::VertexShaderExist(7); }},
      {"LoadPixelShader", "shader.psh",
       [](const std::string& p) { return engine::LoadPixelShader(7, p.c_str()), !engine::PixelShaderExist(7); }},
      {"LoadArray", "array.dat",
       [](const std::string& p) {
         engine::ArrayPointer array = engine::DimArray(nullptr, kIntegerCode, 3);
         engine::LoadArray(p.c_str(), array);
         engine::FreeArray(array);
         return true;
       }},
  };
  for (const auto& r : readers) {
    SCOPED_TRACE(r.what);
    const std::string path = scratch_->File(std::string("fifo-") + r.name);
    testsupport::FifoGuard fifo({path});
    ASSERT_TRUE(fifo.made());
    bool nothing = false;
    EXPECT_TRUE(fifo.ReturnsWithoutBlocking([&] { nothing = r.load(path); })) << "the reader waited for a writer";
    EXPECT_TRUE(nothing);
    engine::SetRunTimeError(0);
  }
}

// Another user (a process of another user id) in a folder shared with the
// program: a link planted at the name the program saves to is not followed
// to the program's own file, and a copy of a private file is no more open
// than it is.
TEST_F(FileRules, ALinkAnotherUserPlantedIsNotFollowedAndACopyIsAsPrivateAsItsSource) {
  std::string why;
  if (!testsupport::OtherUserAvailable(&why)) GTEST_SKIP() << why;
  testsupport::TempFolder folder("planted");
  const std::string secret = testsupport::MakeSecretFile(folder.path(), "secret.dat");
  ASSERT_FALSE(secret.empty());
  for (const auto& f : testsupport::kSharedFolders) {
    SCOPED_TRACE(f.what);
    const std::string dir = folder.File(std::to_string(f.mode));
    ASSERT_TRUE(testsupport::MakeSharedFolder(dir, f.mode));
    const std::string link = dir + "/array.dat";
    ASSERT_TRUE(testsupport::PlantLinkAsOtherUser(link, secret));
    engine::ArrayPointer array = engine::DimArray(nullptr, kIntegerCode, 10);
    engine::SetRunTimeError(0);
    engine::SaveArray(link.c_str(), array);
    engine::FreeArray(array);
    EXPECT_EQ(engine::GetRunTimeError(), engine::errors::kArrayFileCannotBeCreated);
    EXPECT_EQ(Text(secret), "secret");
    EXPECT_TRUE(fs::is_symlink(link));

    std::string copy = dir + "/copy.dat";
    engine::CopyFile(secret.c_str(), copy.c_str());
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testsupport::RunAsOtherUser(
                  testsupport::kOtherUser,
                  [](void* p) { return open(static_cast<std::string*>(p)->c_str(), O_RDONLY) < 0 ? 0 : 1; }, &copy),
              0)
        << "the other user read the copy";
    engine::SetRunTimeError(0);
  }
}

}  // namespace
