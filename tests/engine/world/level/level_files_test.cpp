// The level reader's path pieces, whole files and folder searches: the
// searches keep the current folder, stay out of linked folders and list in a
// fixed order.

#include "engine/world/level/level_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace {

// Parent folders are made first because an output stream creates a file but not the folders above
// it. The stream is a temporary, so it closes at the end of the statement and the text is on disk
// before a search or read runs.
void Touch(const std::filesystem::path& path, std::string_view text = "x") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(LevelFilesTest, PathPieces) {
  struct Split {
    const char* path;
    const char* name;
    const char* folder;
  };
  // The last separator of either kind splits the path and belongs to neither piece. "/pak0.pk3"
  // therefore gives the same empty folder as a bare name, and "base/" gives an empty name.
  for (const Split& c : {Split{"C:\\games\\base\\pak0.pk3", "pak0.pk3", "C:\\games\\base"},
                         Split{"base/maps/q3dm1.bsp", "q3dm1.bsp", "base/maps"}, Split{"pak0.pk3", "pak0.pk3", ""},
                         Split{"/pak0.pk3", "pak0.pk3", ""}, Split{"base/", "", "base"}}) {
    std::string name, folder;
    engine::SplitBSPPath(c.path, &name, &folder);
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
  }
  EXPECT_TRUE(engine::HasNoExtension("textures/base/wall"));
  // The dot sits in a folder name before the last separator, so it does not count as an extension.
  EXPECT_TRUE(engine::HasNoExtension("tex.tures/wall"));
  EXPECT_FALSE(engine::HasNoExtension("textures\\wall.tga"));

  struct Relative {
    const char* path;
    const char* folder;
    bool inside;
    const char* rest;
  };
  // The prefix must end at a separator, so "baseline/a" is not inside "base". Case is ignored when
  // the path is the folder itself ("Base/Maps"), yet "Base/a" is not found inside "base". A
  // separator ending the folder is accepted.
  for (const Relative& c :
       {Relative{"Base/Maps", "base/maps", true, ""}, Relative{"base/maps/a.bsp", "base", true, "maps/a.bsp"},
        Relative{"base\\a.bsp", "base\\", true, "a.bsp"}, Relative{"baseline/a", "base", false, ""},
        Relative{"Base/a", "base", false, ""}, Relative{"other", "base", false, ""}}) {
    // A non-empty start value shows that the call itself clears the rest when path and folder are
    // the same, as in the first row.
    std::string rest = "unchanged";
    EXPECT_EQ(engine::RelativeBSPPath(c.path, c.folder, rest), c.inside) << c.path;
    if (c.inside) {
      EXPECT_EQ(rest, c.rest) << c.path;
    }
  }
}

TEST(LevelFilesTest, PatternsIgnoreCase) {
  EXPECT_TRUE(engine::MatchesFilePattern("*.pk3", "PAK0.PK3"));
  // A star may stand for no characters at all.
  EXPECT_TRUE(engine::MatchesFilePattern("*.pk3", ".pk3"));
  // Here "?" takes "a", the first star "0" and the second "pk".
  EXPECT_TRUE(engine::MatchesFilePattern("p?k*.*3", "pak0.pk3"));
  // The pattern has to cover the whole name, so text left over after the extension fails it.
  EXPECT_FALSE(engine::MatchesFilePattern("*.pk3", "pak0.pk3.bak"));
  EXPECT_FALSE(engine::MatchesFilePattern("wall.tga", "wall.tgaa"));
  EXPECT_TRUE(engine::MatchesFilePattern("*a*b*", "xxaxxbxx"));
}

TEST(LevelFilesTest, FileSizesAndWholeFiles) {
  testsupport::TempFolder folder("level-files");
  Touch(folder.path() / "a.bin", "12345");
  int64_t size = 0;
  EXPECT_TRUE(engine::ReadBSPFileSize(folder.File("a.bin"), size));
  EXPECT_EQ(size, 5);
  EXPECT_FALSE(engine::ReadBSPFileSize(folder.File("missing"), size));
  std::vector<uint8_t> data;
  EXPECT_TRUE(engine::ReadWholeFile(folder.File("a.bin"), data));
  EXPECT_EQ(std::string(data.begin(), data.end()), "12345");
  EXPECT_FALSE(engine::ReadWholeFile(folder.File("missing"), data));
  const auto file = platform::os::File::Open(folder.File("a.bin"), platform::os::File::Mode::kRead);
  EXPECT_EQ(engine::GetOpenFileSize(file), 5);
  // A File that was never opened reports -1, which keeps it apart from an open file of size 0.
  EXPECT_EQ(engine::GetOpenFileSize(platform::os::File()), -1);
}

TEST(LevelFilesTest, TreeSearchesWalkPathsInOrder) {
  testsupport::TempFolder folder("level-tree");
  const auto& root = folder.path();
  Touch(root / "z.pk3");
  Touch(root / "a.PK3");
  Touch(root / "notes.txt");
  Touch(root / "b" / "pak1.pk3");
  Touch(root / "b" / "c" / "pak2.pk3");
  Touch(root / "a" / "wall.tga");
  // A second match for "WALL.tga", in a folder that sorts after "a", so the later search has to
  // choose between two.
  Touch(root / "d" / "Wall.TGA");
  std::filesystem::create_directories(root / "folder.pk3");  // a folder is not a file
  std::filesystem::create_directories(root / "outside");
  Touch(root / "outside" / "linked.pk3");
  // The link sits inside "b" and leads to a folder beside it, so linked.pk3 can be listed through
  // its real folder but not through "b".
  std::filesystem::create_directory_symlink(root / "outside", root / "b" / "link");

  const std::string before = platform::os::CurrentDirectory();
  engine::BSPPathList list;
  ASSERT_TRUE(engine::FindFilesInTree("*.pk3", (root / "b").string(), list));
  ASSERT_EQ(list.entries.size(), 2u);  // the linked folder is not entered
  // The list still holds two entries from the search above; the exact comparison below shows that
  // a new search replaces them.
  ASSERT_TRUE(engine::FindFilesInTree("*.pk3", root.string(), list));
  std::vector<std::string> paths;
  for (const auto& e : list.entries) paths.push_back(e.path);
  const std::string r = root.string();
  // Files of a folder come before those of its subfolders, each in name order, and "b/c" is
  // finished before "outside" starts.
  EXPECT_EQ(paths, (std::vector<std::string>{r + "/a.PK3", r + "/z.pk3", r + "/b/pak1.pk3", r + "/b/c/pak2.pk3",
                                             r + "/outside/linked.pk3"}));
  EXPECT_EQ(list.entries[2].name, "pak1.pk3");
  EXPECT_EQ(list.entries[2].folder, r + "/b");
  // A search without matches returns false and also empties the list, so no old entries stay
  // behind.
  EXPECT_FALSE(engine::FindFilesInTree("*.wad", root.string(), list));
  EXPECT_TRUE(list.entries.empty());

  std::string found;
  ASSERT_TRUE(engine::FindFileInTree("WALL.tga", r, found));
  // Both "a" and "d" hold a match when case is ignored; the first folder in order wins, and the
  // path keeps the spelling on disk.
  EXPECT_EQ(found, r + "/a/wall.tga");
  EXPECT_FALSE(engine::FindFileInTree("z.pk3", r, found)) << "the start folder itself is not searched";
  EXPECT_TRUE(engine::FindFileInTree("pak2.pk3", r, found));
  EXPECT_EQ(found, r + "/b/c/pak2.pk3");
  EXPECT_FALSE(engine::FindFileInTree("linked.pk3", r + "/b", found));
  // Names with a folder part, "..", and the empty name find nothing, although "../z.pk3" and
  // "c/pak2.pk3" would both lead to real files when joined to "b".
  for (const char* name : {"../z.pk3", "c/pak2.pk3", "..", ""})
    EXPECT_FALSE(engine::FindFileInTree(name, r, found)) << name;
  EXPECT_EQ(platform::os::CurrentDirectory(), before);
}

}  // namespace
