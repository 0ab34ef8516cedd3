// The level archive table on archives made by zip, Python's zipfile, 7-Zip
// and by hand: members found by the end of their names, hostile directories
// refused whole, names confined, files reopened for every read and read again
// when they change.

#include "engine/world/level/archive.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"
#include "tests/support/zip_writer.h"

namespace {

using engine::BSPArchiveTable;
using engine::ReadZipDirectory;

// The terminating zero is not copied, so Bytes("base {}") is 7 bytes long, the size that later
// checks count on.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Missing parent folders are made first, and an existing file is cut to nothing, so a test can
// write the same path again. The stream is a temporary that closes at the end of its statement, so
// the data is out of its buffer before an archive read follows.
void WriteFile(const std::string& path, std::span<const uint8_t> data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// command -v is built into the shell, so it has to run through /bin/sh; it exits with 0 when the
// tool is found.
bool HaveTool(const char* tool) {
  return testsupport::RunCommand({"/bin/sh", "-c", std::string("command -v ") + tool + " >/dev/null"}) == 0;
}

// Runs a shell line in folder; true when it exits with 0.
bool Shell(const std::filesystem::path& folder, const std::string& line) {
  // The && keeps the line from running in the wrong folder when cd fails. The folder stands in
  // single quotes, so its path must not contain one.
  return testsupport::RunCommand({"/bin/sh", "-c", "cd '" + folder.string() + "' && " + line}, {}, 30000) == 0;
}

// Gives nullopt when the member is refused or not found, so a test can tell that from content. The
// size reported beside the data must agree with the data's own length.
std::optional<std::vector<uint8_t>> Member(BSPArchiveTable& table, const std::string& archive, std::string_view name) {
  std::vector<uint8_t> data;
  uint32_t size = 0;
  if (!ReadZipDirectory(table, archive, name, &data, &size)) return std::nullopt;
  EXPECT_EQ(size, data.size());
  return data;
}

// The files a zip tool packs, in the order given to it.
struct PackedFile {
  const char* name;
  std::vector<uint8_t> content;
};
// The order matters: textures/sub/wall.tga comes before textures/wall.tga, so the bare name
// wall.tga must give the one in the subfolder. The list is built anew in each call and compared
// with archives packed from an earlier call, so the generators must return the same bytes for the
// same arguments.
std::vector<PackedFile> LevelFiles() {
  return {{"textures/sub/wall.tga", Bytes("the wall in the subfolder")},
          {"textures/wall.tga", Bytes("the wall")},
          {"maps/Q3DM1.BSP", testsupport::RepetitiveText(200000)},
          {"scripts/base.shader", testsupport::RepetitiveText(3000, 4)},
          {"noise.bin", testsupport::NoiseBytes(5000)},
          {"empty.txt", {}}};
}

// Expects an archive that holds LevelFiles() in that order, under names without a leading folder.
// A failed ASSERT_TRUE leaves this helper but not the test that called it, so the remaining
// archives are still checked.
void ExpectLevelFiles(BSPArchiveTable& table, const std::string& archive) {
  for (const PackedFile& file : LevelFiles()) {
    SCOPED_TRACE(file.name);
    const auto data = Member(table, archive, file.name);
    if (file.content.empty()) {
      EXPECT_FALSE(data) << "a member of size 0 is never found";
    } else {
      ASSERT_TRUE(data);
      EXPECT_TRUE(*data == file.content);
    }
  }
  // Upper-case names are found by either case; the first of two names
  // ending alike is the one found; a name longer than any member finds none;
  // a name's end counts only from a folder boundary.
  EXPECT_TRUE(Member(table, archive, "maps/q3dm1.bsp"));
  // The match starts just after the slash in maps/Q3DM1.BSP, and letter case is ignored on both
  // sides.
  EXPECT_TRUE(Member(table, archive, "Q3DM1.bsp"));
  EXPECT_EQ(Member(table, archive, "wall.tga"), Bytes("the wall in the subfolder"));
  // A slash at the front of the wanted name is itself the folder boundary, so this finds the same
  // member as the bare name.
  EXPECT_EQ(Member(table, archive, "/wall.tga"), Bytes("the wall in the subfolder"));
  EXPECT_FALSE(Member(table, archive, "pak/maps/q3dm1.bsp"));
  EXPECT_FALSE(Member(table, archive, "missing.tga"));
  // Both this name and the next are true endings of members, but they start in the middle of a
  // file name: a 'w' stands before all.tga, a 'Q' before 3DM1.bsp.
  EXPECT_FALSE(Member(table, archive, "all.tga"));
  EXPECT_FALSE(Member(table, archive, "3DM1.bsp"));
}

TEST(ArchiveTest, ZipArchivesStoredDeflatedCommentedAndWithTrailingBytes) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  testsupport::TempFolder folder("archive");
  std::string names;
  for (const PackedFile& file : LevelFiles()) {
    WriteFile(folder.File(std::string("src/") + file.name), file.content);
    names += std::string(" '") + file.name + "'";
  }
  // zip runs inside src so that the stored names begin with textures/ or maps/ and not with src/.
  const auto src = folder.path() / "src";
  ASSERT_TRUE(Shell(src, "zip -q -0 ../stored.pk3" + names));
  ASSERT_TRUE(Shell(src, "zip -q -9 ../deflated.pk3" + names));
  // The comment holds the four signature bytes of an end record. A search backwards from the end
  // of the file meets them before the real record, so it must reject that match and go on.
  ASSERT_TRUE(Shell(src, "zip -q ../commented.pk3" + names +
                             " && echo 'a comment PK\x05\x06 with a false end' | zip -q -z ../commented.pk3"));
  // The 3000 random bytes put the end record well before the end of the file. The copy needs
  // deflated.pk3, so that archive has to be made first.
  ASSERT_TRUE(Shell(src, "cp ../deflated.pk3 ../trailing.pk3 && head -c 3000 /dev/urandom >> ../trailing.pk3"));
  // zip cannot seek back in a pipe to fill in the local headers, so the sizes have to come from
  // the central directory.
  ASSERT_TRUE(Shell(src, "zip -q - " + names + " | cat > ../streamed.pk3"));  // sizes after the data
  BSPArchiveTable table;
  for (const char* archive : {"stored.pk3", "deflated.pk3", "commented.pk3", "trailing.pk3", "streamed.pk3"}) {
    SCOPED_TRACE(archive);
    ExpectLevelFiles(table, folder.File(archive));
  }
}

TEST(ArchiveTest, PythonZipfileArchives) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  testsupport::TempFolder folder("archive-py");
  // The script writes to the path in its argument, or to standard output when that is "-", so one
  // script makes both the seekable and the piped archive.
  std::string script =
      "import sys, zipfile\n"
      "out = sys.stdout.buffer if sys.argv[1] == '-' else sys.argv[1]\n"
      "with zipfile.ZipFile(out, 'w') as z:\n";
  for (const PackedFile& file : LevelFiles()) {
    WriteFile(folder.File(std::string("src/") + file.name), file.content);
    // Files of odd size are stored and those of even size deflated, which mixes both methods in
    // one archive: the 25 bytes of the subfolder's wall are stored, the 8 bytes of the other are
    // deflated. The two leading spaces keep the line inside the with block.
    script += std::string("  z.write('src/") + file.name + "', '" + file.name + "', zipfile." +
              (file.content.size() % 2 ? "ZIP_STORED" : "ZIP_DEFLATED") + ")\n";
  }
  WriteFile(folder.File("make.py"), Bytes(script));
  ASSERT_TRUE(Shell(folder.path(), "python3 make.py seekable.pk3"));
  // The pipe through cat is needed: with standard output sent straight to a file, zipfile could
  // seek and would write no descriptors.
  ASSERT_TRUE(Shell(folder.path(), "python3 make.py - | cat > piped.pk3"));  // data descriptors
  BSPArchiveTable table;
  ExpectLevelFiles(table, folder.File("seekable.pk3"));
  ExpectLevelFiles(table, folder.File("piped.pk3"));
}

TEST(ArchiveTest, SevenZipMethodsOutsideTheDecodersAreRefused) {
  if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is not installed";
  testsupport::TempFolder folder("archive-7z");
  const auto text = testsupport::RepetitiveText(100000, 2);
  WriteFile(folder.File("level.bsp"), text);
  BSPArchiveTable table;
  for (const char* method : {"Copy", "Deflate", "Deflate64", "BZip2", "LZMA", "PPMd"}) {
    SCOPED_TRACE(method);
    const std::string archive = std::string(method) + ".pk3";
    // -tzip keeps the container a zip file while -mm changes the method of the member, so the
    // directory is well formed and just the decoding differs.
    ASSERT_TRUE(
        Shell(folder.path(), std::string("7zz a -bso0 -bsp0 -tzip -mm=") + method + " " + archive + " level.bsp"));
    const auto data = Member(table, folder.File(archive), "level.bsp");
    // Copy is zip method 0 and Deflate is method 8; the other four must give no data at all rather
    // than wrong bytes.
    const bool decodable = std::string_view(method) == "Copy" || std::string_view(method) == "Deflate";
    EXPECT_EQ(data.has_value(), decodable);
    if (data) {
      EXPECT_TRUE(*data == text);
    }
  }
}

// Offsets inside a hand-built archive of one member named "level.bsp".
struct HandBuilt {
  // With a single member its local header starts at offset 0, which is why the local patches below
  // use plain offsets such as 8 for the method or 30 for the name.
  std::vector<uint8_t> bytes;
  size_t directory = 0;  // central header
  size_t end = 0;        // end record
};
// The content is 100 bytes, deflated unless another method is asked for.
HandBuilt OneMemberArchive(uint16_t method = 8) {
  HandBuilt h;
  const auto content = testsupport::RepetitiveText(100, 6);
  h.bytes = testsupport::BuildZip({testsupport::MakeZipMember("level.bsp", method, content)});
  // An end record without a comment is 22 bytes long, so it starts that far before the end of the
  // archive.
  h.end = h.bytes.size() - 22;
  // The directory offset is a 32-bit field at byte 16 of the end record. Its low two bytes are
  // enough here, as this archive is far smaller than 64 KB.
  h.directory = h.bytes[h.end + 16] | h.bytes[h.end + 17] << 8;
  return h;
}
// Zip fields are little-endian, so the lowest byte goes first: 5000 is written as 88 13 00 00. The
// caller must keep all four bytes inside the vector, as nothing is checked here.
void Patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Patch16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST(ArchiveTest, HostileDirectoriesAreRefused) {
  testsupport::TempFolder folder("archive-hostile");
  BSPArchiveTable table;
  {
    // The undamaged archive has to be readable, or the refusals below would prove nothing about
    // the damage.
    const HandBuilt good = OneMemberArchive();
    WriteFile(folder.File("good.pk3"), good.bytes);
    ASSERT_TRUE(Member(table, folder.File("good.pk3"), "level.bsp"));
  }
  struct Case {
    const char* label;
    // Patches the archive in place, using the offsets that HandBuilt carries.
    std::function<void(HandBuilt&)> damage;
    bool directoryRefused;  // else only the member is
  };
  // Offsets follow the zip layout. End record: entry counts at 8 and 10, directory size at 12, its
  // offset at 16. Central header: flags at 8, method at 10, CRC at 16, sizes at 20 and 24, name
  // and extra lengths at 28 and 30, local header offset at 42. Where a case patches both the local
  // and the central field, the two still agree, so the refusal must come from the value itself: a
  // flipped CRC bit shows up only against the decoded data.
  const Case cases[] = {
      {"more entries than the directory holds",
       [](HandBuilt& h) { Patch16(h.bytes, h.end + 8, 2), Patch16(h.bytes, h.end + 10, 2); }, true},
      {"entry counts of two disks", [](HandBuilt& h) { Patch16(h.bytes, h.end + 8, 0); }, true},
      {"directory offset past the end", [](HandBuilt& h) { Patch32(h.bytes, h.end + 16, 0x7FFFFFF0); }, true},
      {"directory size past the end record", [](HandBuilt& h) { Patch32(h.bytes, h.end + 12, 5000); }, true},
      {"name length over the entry", [](HandBuilt& h) { Patch16(h.bytes, h.directory + 28, 3000); }, true},
      {"extra length over the entry", [](HandBuilt& h) { Patch16(h.bytes, h.directory + 30, 200); }, true},
      {"local header past the end", [](HandBuilt& h) { Patch32(h.bytes, h.directory + 42, 0x10000000); }, true},
      {"compressed size past the directory", [](HandBuilt& h) { Patch32(h.bytes, h.directory + 20, 100000); }, true},
      {"no central signature", [](HandBuilt& h) { h.bytes[h.directory] = 'X'; }, true},
      {"no end record", [](HandBuilt& h) { h.bytes[h.end] = 'X'; }, true},
      {"local method differs", [](HandBuilt& h) { Patch16(h.bytes, 8, 0); }, false},
      {"local size differs", [](HandBuilt& h) { Patch32(h.bytes, 22, 101); }, false},
      {"local name differs", [](HandBuilt& h) { h.bytes[30] = 'x'; }, false},
      {"local name length past the end", [](HandBuilt& h) { Patch16(h.bytes, 26, 0xFFFF); }, false},
      {"local header signature", [](HandBuilt& h) { h.bytes[0] = 'X'; }, false},
      {"4 GB claimed by 100 bytes",
       [](HandBuilt& h) { Patch32(h.bytes, 22, 0xFFFFFFF0), Patch32(h.bytes, h.directory + 24, 0xFFFFFFF0); }, false},
      {"CRC differs", [](HandBuilt& h) { h.bytes[14] ^= 1, h.bytes[h.directory + 16] ^= 1; }, false},
      {"method 9 (Deflate64)", [](HandBuilt& h) { Patch16(h.bytes, 8, 9), Patch16(h.bytes, h.directory + 10, 9); },
       false},
      {"encrypted", [](HandBuilt& h) { Patch16(h.bytes, 6, 1), Patch16(h.bytes, h.directory + 8, 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a fresh archive, so damage does not add up.
    HandBuilt h = OneMemberArchive();
    c.damage(h);
    // The label doubles as the file name, so it must be unique and hold no slash. A path of its
    // own keeps a case from meeting what the table remembers of another.
    const std::string path = folder.File(std::string(c.label) + ".pk3");
    WriteFile(path, h.bytes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Member(table, path, "level.bsp"));
    // A refusal must also be quick: a false size or count may not lead to long work.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    engine::BSPPathList list;
    // Listing reads the directory alone. An archive whose member cannot be read is therefore still
    // listed with one entry, while a refused directory gives false and an empty list.
    EXPECT_EQ(engine::ListBSPArchiveMembers(table, path, "", list), !c.directoryRefused);
    EXPECT_EQ(list.entries.size(), c.directoryRefused ? 0u : 1u);
  }
  // The refused archives must leave the table usable for a good one.
  EXPECT_TRUE(Member(table, folder.File("good.pk3"), "level.bsp"));
}

// A member is read whole into memory: one stating more than the limit is
// not decoded at all, however little data it takes in the archive.
TEST(ArchiveTest, MembersAboveTheSizeLimitAreRefused) {
  testsupport::TempFolder folder("archive-limit");
  // One byte over the limit is the smallest size that must be refused. Zeros deflate to very
  // little, so the archive itself stays small.
  const std::vector<uint8_t> zeros(size_t{engine::kBSPMemberSizeLimit} + 1, 0);
  WriteFile(folder.File("big.pk3"),
            testsupport::BuildZip({testsupport::MakeZipMember("maps/big.bsp", 8, zeros),
                                   testsupport::MakeZipMember("maps/small.bsp", 8, Bytes("small"))}));
  BSPArchiveTable table;
  EXPECT_FALSE(Member(table, folder.File("big.pk3"), "big.bsp"));
  // The refusal concerns one member; its neighbour in the same archive can still be read.
  EXPECT_EQ(Member(table, folder.File("big.pk3"), "small.bsp"), Bytes("small"));
  uint32_t size = 0;
  // The size comes from the directory without decoding, so the limit does not apply to it.
  EXPECT_TRUE(engine::FindBSPMemberSize(table, folder.File("big.pk3"), "big.bsp", size));
  EXPECT_EQ(size, engine::kBSPMemberSizeLimit + 1) << "listed with its stated size";
}

TEST(ArchiveTest, LongAbsoluteAndClimbingNamesAreLeftOut) {
  testsupport::TempFolder folder("archive-names");
  const auto content = Bytes("content");
  const std::string longName = std::string(250, 'd') + "/level.bsp";  // 260 bytes
  // The ending "/level.bsp" is 10 bytes, so 245 + 10 = 255 is the longest name kept here, and 250
  // + 10 = 260 is left out. The different fill letter keeps the two names from matching each
  // other.
  const std::string justFits = std::string(245, 'e') + "/level.bsp";  // 255 bytes
  std::vector<testsupport::ZipWriterMember> members;
  for (const std::string& name :
       {longName, std::string("/etc/level.bsp"), std::string("../level.bsp"), std::string("maps/../../level.bsp"),
        std::string("C:\\level.bsp"), std::string("maps\\..\\..\\level.bsp"), justFits, std::string("maps/level.bsp")})
    members.push_back(testsupport::MakeZipMember(name, 0, content));
  WriteFile(folder.File("names.pk3"), testsupport::BuildZip(members));
  BSPArchiveTable table;
  engine::BSPPathList list;
  ASSERT_TRUE(engine::ListBSPArchiveMembers(table, folder.File("names.pk3"), "level", list));
  // Of the eight names six are dropped: the overlong one, the absolute one, the one with a drive
  // letter and three that climb with either kind of slash. The two left keep their order in the
  // archive.
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].path, justFits);
  EXPECT_EQ(list.entries[1].path, "maps/level.bsp");
  EXPECT_EQ(list.entries[1].name, "level.bsp");
  EXPECT_EQ(list.entries[1].folder, "maps");
  EXPECT_EQ(list.source, folder.File("names.pk3"));
  EXPECT_TRUE(Member(table, folder.File("names.pk3"), "level.bsp"));
  // A name ending in the long one's last 255 bytes is not cut into it.
  EXPECT_FALSE(Member(table, folder.File("names.pk3"), longName.substr(5)));
}

// The count includes the entries "." and ".." and the descriptor that opendir itself holds, so a
// single result means little; two results can be compared because these extras are the same in
// both.
int OpenFiles() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count;
}

TEST(ArchiveTest, ArchivesAreReopenedAndReadAgainWhenTheyChange) {
  testsupport::TempFolder folder("archive-change");
  const std::string path = folder.File("level.pk3");
  // Replaces the whole archive under the same path, so the table has to notice the change by
  // itself.
  auto write = [&](std::string_view text) {
    WriteFile(path, testsupport::BuildZip({testsupport::MakeZipMember("a.txt", 8, Bytes(text))}));
  };
  BSPArchiveTable table;
  // Taken before the first read, so a descriptor kept by the table would raise the later count.
  const int before = OpenFiles();
  write("first");
  EXPECT_EQ(Member(table, path, "a.txt"), Bytes("first"));
  EXPECT_EQ(OpenFiles(), before) << "no archive is held open";

  write("second, longer");
  EXPECT_EQ(Member(table, path, "a.txt"), Bytes("second, longer"));
  // The same size: the write time tells.
  write("second, LONGER");
  // Two writes in quick succession may get the same time stamp, so the time is moved 5 seconds
  // ahead to make the change certain to show.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_EQ(Member(table, path, "a.txt"), Bytes("second, LONGER"));
  std::filesystem::remove(path);
  // Contents remembered from an earlier read must not be served once the file is gone.
  EXPECT_FALSE(Member(table, path, "a.txt"));
  write("third");
  EXPECT_EQ(Member(table, path, "a.txt"), Bytes("third"));
  // Changing, removing and restoring the file all went through one path, so they share one slot.
  EXPECT_EQ(table.slots.size(), 1u);
}

TEST(ArchiveTest, SlotsByExactPathAndTheLastReused) {
  testsupport::TempFolder folder("archive-slots");
  WriteFile(folder.File("a.pk3"), testsupport::BuildZip({testsupport::MakeZipMember("a.txt", 0, Bytes("a"))}));
  BSPArchiveTable table;
  // Spelled with other letter cases: other slots (the file system tells them apart).
  EXPECT_TRUE(Member(table, folder.File("a.pk3"), "a.txt"));
  EXPECT_FALSE(Member(table, folder.File("A.pk3"), "a.txt"));
  // Asking twice for the missing A.pk3 takes one slot, not two: a failed path is remembered as
  // well.
  EXPECT_FALSE(Member(table, folder.File("A.pk3"), "a.txt"));
  EXPECT_EQ(table.slots.size(), 2u);
  // More paths than slots: the last slot takes each new one.
  for (size_t i = table.slots.size(); i <= engine::kBSPArchiveSlots; ++i) {
    // Repeated slashes count as one to the file system, so each spelling opens the same file but
    // is a new path to the table. The loop starts at 2 with two slots taken and makes
    // kBSPArchiveSlots - 1 spellings for kBSPArchiveSlots - 2 free slots, so the final one has to
    // replace the slot before it.
    const std::string spelled = folder.path().string() + std::string(i, '/') + "a.pk3";
    ASSERT_TRUE(Member(table, spelled, "a.txt")) << i;
  }
  EXPECT_EQ(table.slots.size(), engine::kBSPArchiveSlots);
  EXPECT_EQ(table.slots.back().path, folder.path().string() + std::string(engine::kBSPArchiveSlots, '/') + "a.pk3");
  // Replacement touches the last slot, so the first path keeps its place and is found again below
  // without the table growing.
  EXPECT_EQ(table.slots.front().path, folder.File("a.pk3"));
  EXPECT_TRUE(Member(table, folder.File("a.pk3"), "a.txt"));
  EXPECT_EQ(table.slots.size(), engine::kBSPArchiveSlots);
}

TEST(ArchiveTest, MemberSizesAndTheMountedList) {
  testsupport::TempFolder folder("archive-list");
  WriteFile(folder.File("pak0.pk3"),
            testsupport::BuildZip({testsupport::MakeZipMember("scripts/Base.shader", 8, Bytes("base {}")),
                                   testsupport::MakeZipMember("maps/level.bsp", 0, Bytes("IBSP...."))}));
  // Mounting succeeds below although this is no zip file, so adding an archive to the list does
  // not depend on its contents.
  WriteFile(folder.File("other/PAK0.pk3"), Bytes("not an archive"));
  BSPArchiveTable table;
  // Starts at a value that no lookup gives, so the first check proves that the size was written.
  uint32_t size = 99;
  // This lookup is looser than the one for reading: ".SHADER" starts inside a file name, and
  // "level" below matches without the extension.
  EXPECT_TRUE(engine::FindBSPMemberSize(table, folder.File("pak0.pk3"), ".SHADER", size));
  EXPECT_EQ(size, 7u);
  EXPECT_TRUE(engine::FindBSPMemberSize(table, folder.File("pak0.pk3"), "level", size));
  EXPECT_EQ(size, 8u);
  EXPECT_FALSE(engine::FindBSPMemberSize(table, folder.File("pak0.pk3"), ".tga", size));
  // A failed lookup sets the size to 0 and does not leave the 8 from the call before.
  EXPECT_EQ(size, 0u);

  engine::BSPPathList mounted;
  EXPECT_TRUE(engine::AddBSPArchive(mounted, folder.File("pak0.pk3")));
  // Another archive of the same file name is another archive; the same file
  // spelled otherwise is listed already.
  EXPECT_TRUE(engine::AddBSPArchive(mounted, folder.File("other/PAK0.pk3")));
  EXPECT_TRUE(engine::AddBSPArchive(mounted, folder.File("other/../pak0.pk3")));
  // A path listed already gives true but adds nothing. Unlike the table's slots, the comparison
  // here ignores letter case and resolves "." and ".." first.
  EXPECT_TRUE(engine::AddBSPArchive(mounted, folder.path().string() + "/./PAK0.PK3"));
  EXPECT_FALSE(engine::AddBSPArchive(mounted, folder.File("missing.pk3")));
  ASSERT_EQ(mounted.entries.size(), 2u);
  EXPECT_EQ(mounted.entries[0].name, "pak0.pk3");
  // For a mounted archive the folder is the full directory path, whereas for a member it is the
  // folder inside the archive.
  EXPECT_EQ(mounted.entries[0].folder, folder.path().string());
  // The entry keeps the spelling it was first added with; the later spellings of the same file do
  // not change it.
  EXPECT_EQ(mounted.entries[0].path, folder.File("pak0.pk3"));
  EXPECT_EQ(mounted.entries[1].path, folder.File("other/PAK0.pk3"));
}

}  // namespace
