// Numbered user libraries: a small shared object is compiled by the test
// itself, loaded into a slot, called with 0 to 11 (and, as an array, up to
// 32) arguments and freed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/system/system.h"
#include "engine/system/system_module.h"
#include "tests/support/module_start.h"

// Handed to posix_spawnp so that the compiler runs with the test's own environment.
extern char** environ;

namespace {

using namespace engine;
namespace fs = std::filesystem;

// Mixes the arguments in order, so that any change of order or value shows.
uint32_t Mix(const std::vector<int32_t>& arguments) {
  // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined. {1, -2}
  // gives 17 * 31 + 1 = 528, then 528 * 31 - 2 = 16366. LibrarySource writes the same seed and
  // factor into the C code, so both must change together.
  uint32_t r = 17;
  for (int32_t a : arguments) r = r * 31u + static_cast<uint32_t>(a);
  return r;
}

// C source of the library: ArgsN takes N int32 arguments and returns Mix of
// them.
std::string LibrarySource() {
  std::string source = "#include <stdint.h>\n";
  // Writes one function for each count from 0 to 32, the largest the array caller takes. For n = 2
  // the head reads "int32_t Args2(int32_t a0, int32_t a1)".
  for (int n = 0; n <= 32; ++n) {
    source += "int32_t Args" + std::to_string(n) + "(";
    // In C, empty parentheses may leave the parameters unspecified; void states that there are
    // none.
    if (n == 0) source += "void";
    for (int i = 0; i < n; ++i) source += (i ? ", int32_t a" : "int32_t a") + std::to_string(i);
    source += ") {\n  uint32_t r = 17;\n";
    for (int i = 0; i < n; ++i) source += "  r = r * 31u + (uint32_t)a" + std::to_string(i) + ";\n";
    source += "  return (int32_t)r;\n}\n";
  }
  return source;
}

// Starts the program directly, without a shell, so paths need no quoting. True means that it ended
// normally with exit code 0; a failed start or death by a signal gives false.
bool RunCommand(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // The array only points into the strings of command, which must stay unchanged until the spawn.
  // The null added after the loop marks its end.
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // Waiting makes sure the output file is finished before the caller uses it, and leaves no zombie
  // process.
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class UserLibraryTest : public ::testing::Test {
 protected:
  // Compiles the library once for the whole suite. The process id in the folder name keeps test
  // runs going on at the same time apart.
  static void SetUpTestSuite() {
    folder_ = new fs::path(fs::temp_directory_path() / ("vantrel-user-library-" + std::to_string(getpid())));
    fs::create_directories(*folder_);
    const fs::path source = *folder_ / "userlib.c";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler reads it.
    std::ofstream(source) << LibrarySource();
    library_ = new std::string((*folder_ / "libvantrel_userlib.so").string());
    ASSERT_TRUE(RunCommand({"cc", "-shared", "-fPIC", "-o", *library_, source.string()}))
        << "compiling the test library";
  }

  static void TearDownTestSuite() {
    // Must come before the deletes, as it still needs the path.
    fs::remove_all(*folder_);
    delete folder_;
    delete library_;
  }

  void SetUp() override {
    InitialiseCoreData();
    Core().allocateString = AllocateEngineString;
    SetErrorHandler(&EngineErrorRecord());
    testsupport::StartModules({"system"});
    EngineErrorRecord().currentError = 0;
  }

  // Frees libraries left in slots, so a later test starts with empty slots and Loaded() isn't true
  // because of an earlier one.
  void TearDown() override { system::Destructor(); }

  static int32_t TakeError() {
    int32_t error = EngineErrorRecord().currentError;
    EngineErrorRecord().currentError = 0;
    return error;
  }

  // True while the process still has the library loaded.
  static bool Loaded() {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, but still adds a
    // reference. Without the dlclose the probe itself would keep the library in memory.
    void* handle = dlopen(library_->c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }

  // Owned by the suite: created in SetUpTestSuite, shared by its tests and deleted in
  // TearDownTestSuite.
  static fs::path* folder_;
  static std::string* library_;
};

fs::path* UserLibraryTest::folder_ = nullptr;
std::string* UserLibraryTest::library_ = nullptr;

TEST_F(UserLibraryTest, LoadedCalledWithEveryArgumentCountAndFreed) {
  system::LoadUserLibrary(library_->c_str(), 5);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(system::UserLibraryExist(5), 1);
  EXPECT_TRUE(Loaded());
  EXPECT_EQ(system::UserLibraryFunctionExist(5, "Args2"), 1);
  EXPECT_EQ(system::UserLibraryFunctionExist(5, "Args99"), 0);

  // Negative numbers and both int32 limits reveal arguments that are truncated or passed with the
  // wrong sign.
  const std::vector<int32_t> a = {1, -2, 3, 400000, -5, 6, 7, INT32_MAX, INT32_MIN, 10, 11};
  // Expected result for the first n values, matching a call that passes a[0] to a[n - 1].
  const auto first = [&](size_t n) { return static_cast<int32_t>(Mix({a.begin(), a.begin() + n})); };
  EXPECT_EQ(system::CallUserLibrary0(5, "Args0"), first(0));
  EXPECT_EQ(system::CallUserLibrary1(5, "Args1", a[0]), first(1));
  EXPECT_EQ(system::CallUserLibrary2(5, "Args2", a[0], a[1]), first(2));
  EXPECT_EQ(system::CallUserLibrary3(5, "Args3", a[0], a[1], a[2]), first(3));
  EXPECT_EQ(system::CallUserLibrary4(5, "Args4", a[0], a[1], a[2], a[3]), first(4));
  EXPECT_EQ(system::CallUserLibrary5(5, "Args5", a[0], a[1], a[2], a[3], a[4]), first(5));
  EXPECT_EQ(system::CallUserLibrary6(5, "Args6", a[0], a[1], a[2], a[3], a[4], a[5]), first(6));
  EXPECT_EQ(system::CallUserLibrary7(5, "Args7", a[0], a[1], a[2], a[3], a[4], a[5], a[6]), first(7));
  EXPECT_EQ(system::CallUserLibrary8(5, "Args8", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]), first(8));
  EXPECT_EQ(system::CallUserLibrary9(5, "Args9", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]), first(9));
  EXPECT_EQ(system::CallUserLibrary10(5, "Args10", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]),
            first(10));
  EXPECT_EQ(system::CallUserLibrary11(5, "Args11", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]),
            first(11));
  // One check covers the calls above, including the lookup of the absent Args99: nothing has
  // cleared the record since the load.
  EXPECT_EQ(TakeError(), 0);

  std::vector<int32_t> many(32);
  for (int32_t i = 0; i < 32; ++i) many[i] = i * 1000 - 7;
  // 12 is the first count beyond the fixed-argument callers, and 32 the largest the array caller
  // takes.
  for (int32_t n : {0, 3, 12, 32})
    EXPECT_EQ(system::CallUserLibraryArray(5, ("Args" + std::to_string(n)).c_str(), many.data(), n),
              static_cast<int32_t>(Mix({many.begin(), many.begin() + n})))
        << n << " arguments";
  // A null array is accepted only with a count of 0. The result is then 17, which can be told from
  // the 0 of the refused calls below.
  EXPECT_EQ(system::CallUserLibraryArray(5, "Args0", nullptr, 0), first(0));
  EXPECT_EQ(system::CallUserLibraryArray(5, "Args32", many.data(), 33), 0) << "more than the callers take";
  EXPECT_EQ(system::CallUserLibraryArray(5, "Args1", nullptr, 1), 0);
  EXPECT_EQ(system::CallUserLibraryArray(5, "Args1", many.data(), -1), 0);

  system::DeleteUserLibrary(5);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(system::UserLibraryExist(5), 0);
  // The slot held the only reference, so the loader must have dropped the library, not just the
  // slot its record.
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(system::CallUserLibrary0(5, "Args0"), 0);
  EXPECT_EQ(TakeError(), 9702);
}

TEST_F(UserLibraryTest, SlotErrors) {
  // Usable slots run from 1 to 255; these values lie just outside, plus a negative one.
  for (int32_t bad : {0, 256, -1}) {
    system::LoadUserLibrary(library_->c_str(), bad);
    EXPECT_EQ(TakeError(), 9705) << bad;
    system::DeleteUserLibrary(bad);
    EXPECT_EQ(TakeError(), 9705) << bad;
    EXPECT_EQ(system::UserLibraryExist(bad), 0);
    EXPECT_EQ(TakeError(), 9705) << bad;
    EXPECT_EQ(system::UserLibraryFunctionExist(bad, "Args0"), 0);
    EXPECT_EQ(TakeError(), 9705) << bad;
    EXPECT_EQ(system::CallUserLibrary0(bad, "Args0"), 0);
    EXPECT_EQ(TakeError(), 9705) << bad;
  }
  // Slot 6 is valid but empty. Deleting and calling record 9702, while asking for a function
  // simply answers 0 without an error.
  system::DeleteUserLibrary(6);
  EXPECT_EQ(TakeError(), 9702);
  EXPECT_EQ(system::CallUserLibrary1(6, "Args1", 1), 0);
  EXPECT_EQ(TakeError(), 9702);
  EXPECT_EQ(system::UserLibraryFunctionExist(6, "Args1"), 0);
  EXPECT_EQ(TakeError(), 0);

  system::LoadUserLibrary(library_->c_str(), 255);
  ASSERT_EQ(system::UserLibraryExist(255), 1);
  // An occupied slot isn't overwritten: the second load fails with 9703 and the first library
  // stays callable.
  system::LoadUserLibrary(library_->c_str(), 255);
  EXPECT_EQ(TakeError(), 9703);
  EXPECT_EQ(system::CallUserLibrary0(255, "NoSuchFunction"), 0);
  EXPECT_EQ(TakeError(), 9704);
  // A null function name is reported like an unknown one.
  EXPECT_EQ(system::CallUserLibrary0(255, nullptr), 0);
  EXPECT_EQ(TakeError(), 9704);
}

TEST_F(UserLibraryTest, FailedLoadRecordsNothing) {
  // A failed load leaves no error code, so a caller can learn of it only through UserLibraryExist.
  // Each attempt has its own slot so that each can be checked.
  system::LoadUserLibrary((*folder_ / "missing.so").c_str(), 3);
  system::LoadUserLibrary((*folder_ / "userlib.c").c_str(), 4);  // not a library
  system::LoadUserLibrary("", 8);
  system::LoadUserLibrary(nullptr, 9);
  EXPECT_EQ(TakeError(), 0);
  for (int32_t slot : {3, 4, 8, 9}) EXPECT_EQ(system::UserLibraryExist(slot), 0) << slot;
}

// The hooks below capture nothing, so they record their calls in this global, in order.
std::vector<std::string> g_calls;

TEST_F(UserLibraryTest, NameGoesToTheLoaderNotTheMediaFolder) {
  // Installed only to be caught if called: the expected list holds no "resolve" entry.
  Core().resolveMediaPath = [](char* name, size_t) { g_calls.push_back(std::string("resolve ") + name); };
  Core().decipherFile = [](char* name, size_t) { g_calls.push_back(std::string("decipher ") + name); };
  Core().encipherFile = [](char* name, size_t) { g_calls.push_back(std::string("encipher ") + name); };
  system::LoadUserLibrary(library_->c_str(), 2);
  system::LoadUserLibrary(library_->c_str(), 300);  // the cipher pair runs on a failed load too
  const std::vector<std::string> expected = {"decipher " + *library_, "encipher " + *library_, "decipher " + *library_,
                                             "encipher " + *library_};
  EXPECT_EQ(g_calls, expected);
  EXPECT_EQ(system::UserLibraryExist(2), 1);
  // A name longer than 259 characters is cut there.
  g_calls.clear();
  const std::string longName(400, 'n');
  system::LoadUserLibrary(longName.c_str(), 3);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0], "decipher " + std::string(259, 'n'));
}

TEST_F(UserLibraryTest, DestructorFreesEveryLibrary) {
  // The same file in two slots holds two references in the loader, so Loaded() turns false only if
  // both are released.
  system::LoadUserLibrary(library_->c_str(), 1);
  system::LoadUserLibrary(library_->c_str(), 200);
  ASSERT_EQ(system::UserLibraryExist(1) + system::UserLibraryExist(200), 2);
  // TearDown calls the destructor again, so it must accept slots that are already empty.
  system::Destructor();
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(system::UserLibraryExist(1) + system::UserLibraryExist(200), 0);
}

}  // namespace
