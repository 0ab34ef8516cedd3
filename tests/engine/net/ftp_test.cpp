#include "engine/net/ftp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/net/ftp_internal.h"
#include "engine/net/ftp_module.h"
#include "platform/ftp/ftp.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"

namespace {

using namespace engine;
using namespace engine::ftp;
using testsupport::ChildProcess;
using testsupport::TempFolder;

constexpr char kPassword[] = "Secret-Pw-4711";

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PathExists(const std::string& path) { return std::filesystem::exists(path); }

// A pyftpdlib server on 127.0.0.1 serving root. Modes: "plain", "throttled"
// (1 KB a second, so a download stalls after its first kilobyte) and
// "legacy" (no MLSD and no EPSV: LIST and PASV only).
constexpr char kServerScript[] = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer, AuthenticationFailed
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.CRITICAL)
root, mode, password = sys.argv[1], sys.argv[2], sys.argv[3]
class Authorizer(DummyAuthorizer):
    def validate_authentication(self, username, pw, handler):
        if username == 'longreply':
            raise AuthenticationFailed('x' * 300)
        DummyAuthorizer.validate_authentication(self, username, pw, handler)
authorizer = Authorizer()
authorizer.add_user('tester', password, root, perm='elradfmwMT')
class Handler(FTPHandler):
    pass
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0
Handler.banner = 'vantrel test server'
if mode == 'throttled':
    class Throttled(ThrottledDTPHandler):
        write_limit = 1024
    Handler.dtp_handler = Throttled
if mode == 'legacy':
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ('MLSD', 'EPSV')}
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

// A server on 127.0.0.1 that sends its replies a byte at a time, 20 ms
// apart, so that no single read waits long. Modes: "greeting" (the greeting
// trickles) and "cwd" (the log-in is quick, the CWD reply trickles).
constexpr char kTrickleScript[] = R"PY(
import socket, sys, time
mode = sys.argv[1]
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
def send(conn, text, trickle):
    for ch in text.encode():
        conn.sendall(bytes([ch]))
        if trickle: time.sleep(0.02)
while True:
    conn, _ = listener.accept()
    try:
        send(conn, '220 ' + 'slowly ' * 20 + '\r\n', mode == 'greeting')
        for line in conn.makefile('r', newline='\r\n'):
            verb = line.split(' ')[0].strip().upper()
            if verb == 'USER': send(conn, '331 password please\r\n', False)
            elif verb == 'PASS': send(conn, '230 logged in\r\n', False)
            elif verb == 'TYPE': send(conn, '200 binary\r\n', False)
            elif verb == 'CWD': send(conn, '250 ' + 'slowly ' * 20 + '\r\n', True)
            elif verb == 'QUIT': send(conn, '221 bye\r\n', False); break
            else: send(conn, '502 no\r\n', False)
    except OSError:
        pass
    conn.close()
)PY";

// A server on 127.0.0.1 that cuts every download off: it sends 5,120 bytes
// of the file, closes the data connection and answers 426. It lists
// nothing (502), so a stepped download takes its size flag.
constexpr char kCutScript[] = R"PY(
import socket, sys
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    data = None
    try:
        conn.sendall(b'220 cutting server\r\n')
        for line in conn.makefile('r', newline='\r\n'):
            verb = line.split(' ')[0].strip().upper()
            if verb == 'USER': conn.sendall(b'331 password please\r\n')
            elif verb == 'PASS': conn.sendall(b'230 logged in\r\n')
            elif verb == 'TYPE': conn.sendall(b'200 binary\r\n')
            elif verb == 'CWD': conn.sendall(b'250 here\r\n')
            elif verb == 'EPSV':
                data = socket.socket()
                data.bind(('127.0.0.1', 0))
                data.listen(1)
                conn.sendall(('229 passive (|||%d|)\r\n' % data.getsockname()[1]).encode())
            elif verb == 'RETR' and data is not None:
                conn.sendall(b'150 sending\r\n')
                transfer, _ = data.accept()
                transfer.sendall(b'c' * 5120)
                transfer.close()
                data.close()
                data = None
                conn.sendall(b'426 connection closed; transfer aborted\r\n')
            elif verb == 'ABOR': conn.sendall(b'225 no transfer\r\n')
            elif verb == 'QUIT': conn.sendall(b'221 bye\r\n'); break
            else: conn.sendall(b'502 no\r\n')
    except OSError:
        pass
    conn.close()
)PY";

struct FtpServer {
  ChildProcess process;
  uint16_t port = 0;

  bool Start(const TempFolder& scratch, const std::string& root, const std::string& mode) {
    const std::string script = scratch.File("server.py");
    WriteFileBytes(script, kServerScript);
    return Run({"/usr/bin/python3", script, root, mode, kPassword});
  }
  bool StartCutting(const TempFolder& scratch) {
    const std::string script = scratch.File("cut.py");
    WriteFileBytes(script, kCutScript);
    return Run({"/usr/bin/python3", script});
  }
  bool StartTrickling(const TempFolder& scratch, const std::string& mode) {
    const std::string script = scratch.File("trickle.py");
    WriteFileBytes(script, kTrickleScript);
    return Run({"/usr/bin/python3", script, mode});
  }
  bool Run(const std::vector<std::string>& argv) {
    if (!process.StartPiped(argv)) return false;
    std::string line;
    if (!process.ReadLine(&line, 15000)) return false;
    port = static_cast<uint16_t>(std::stoi(line));
    return port != 0;
  }
};

std::string Take(char* text) {
  std::string result = text ? text : "";
  if (text) AllocateEngineString(&text, 0);
  return result;
}

std::string Pattern(size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return bytes;
}

class FtpModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new TempFolder("ftp-test");
    root_ = scratch_->File("root");
    std::filesystem::create_directories(root_ + "/sub");
    WriteFileBytes(root_ + "/hello.txt", "hello");
    WriteFileBytes(root_ + "/big.bin", Pattern(10000));
    WriteFileBytes(root_ + "/sub/inner.bin", Pattern(5000));
    plain_ = new FtpServer();
    ASSERT_TRUE(plain_->Start(*scratch_, root_, "plain"));
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete scratch_;
  }

  void SetUp() override {
    InitialiseCoreData();
    Core().allocateString = AllocateEngineString;
    Constructor(nullptr);
    engine::ftp::SetErrorHandler(&EngineErrorRecord());
    PassCoreData(&Core());
    SetServerPort(plain_->port);
    SetReplyTimeout(5000);
    SetCommandDeadline(60000);
    SetStallTimeout(10000);
    SetStepWait(100);
  }
  void TearDown() override { Destructor(); }

  static int32_t Connect(const char* password = kPassword) {
    return FtpOpenConnection("127.0.0.1", "tester", password, 0);
  }

  // Steps the running download to its end; the progress values on the way.
  static std::vector<int32_t> StepToEnd() {
    std::vector<int32_t> seen;
    for (int i = 0; i < 1000 && FtpDownloadProgress() != -1; ++i) {
      FtpDownloadStep();
      seen.push_back(FtpDownloadProgress());
    }
    return seen;
  }

  static TempFolder* scratch_;
  static std::string root_;
  static FtpServer* plain_;
};

TempFolder* FtpModuleTest::scratch_ = nullptr;
std::string FtpModuleTest::root_;
FtpServer* FtpModuleTest::plain_ = nullptr;

TEST_F(FtpModuleTest, LogInFailsWithTheServersTextAndNeverShowsThePassword) {
  EXPECT_EQ(Connect("wrong"), 0);
  EXPECT_EQ(FtpIsConnected(), 0);
  std::string response = Take(FtpLastResponse(nullptr));
  EXPECT_EQ(response.rfind("530", 0), 0u) << response;
  EXPECT_EQ(FtpTakeFailureFlag(), 1);
  EXPECT_EQ(FtpTakeFailureFlag(), 0);

  // A reply longer than the response buffer is cut to 255 characters.
  EXPECT_EQ(FtpOpenConnection("127.0.0.1", "longreply", kPassword, 0), 0);
  response = Take(FtpLastResponse(nullptr));
  EXPECT_EQ(response.size(), 255u);
  EXPECT_EQ(response.find(kPassword), std::string::npos);
  EXPECT_EQ(Take(FtpSharedText(nullptr)), response);
  FtpTakeFailureFlag();

  // Nothing answers on this port: a text of ours, not a crash.
  SetServerPort(1);
  EXPECT_EQ(Connect(), 0);
  EXPECT_FALSE(Take(FtpLastResponse(nullptr)).empty());
}

TEST_F(FtpModuleTest, ConnectListAndChangeFolder) {
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(FtpIsConnected(), 1);
  // Connecting again while connected changes nothing.
  EXPECT_EQ(Connect("other"), 0);
  EXPECT_EQ(FtpIsConnected(), 1);

  std::map<std::string, std::pair<int32_t, uint32_t>> listed;
  for (int32_t more = FtpListFirst(); more; more = FtpListNext()) {
    listed[Take(FtpEntryName(nullptr))] = {FtpEntryKind(), FtpEntrySize()};
  }
  EXPECT_EQ(FtpEntryKind(), -1);
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed["hello.txt"], std::make_pair(0, 5u));
  EXPECT_EQ(listed["big.bin"], std::make_pair(0, 10000u));
  EXPECT_EQ(listed["sub"].first, 1);

  EXPECT_EQ(FtpChangeDir("sub"), 1);
  ASSERT_EQ(FtpListFirst(), 1);
  EXPECT_EQ(Take(FtpEntryName(nullptr)), "inner.bin");
  EXPECT_EQ(Take(FtpSharedText(nullptr)), "inner.bin");
  EXPECT_EQ(FtpListNext(), 0);

  // A failed change keeps the first failure's text until the flag is taken;
  // the folder falls back to "." and the connection stays.
  EXPECT_EQ(FtpChangeDir("missing"), 0);
  std::string first = Take(FtpLastResponse(nullptr));
  EXPECT_EQ(first.rfind("550", 0), 0u) << first;
  EXPECT_EQ(FtpChangeDir("missing\r\nDELE inner.bin"), 0);
  EXPECT_EQ(Take(FtpLastResponse(nullptr)), first);
  EXPECT_EQ(FtpTakeFailureFlag(), 1);
  EXPECT_EQ(FtpTakeFailureFlag(), 0);
  EXPECT_EQ(FtpIsConnected(), 1);
  // The name with a line break was refused, not sent as a second command.
  EXPECT_TRUE(PathExists(root_ + "/sub/inner.bin"));

  // An empty folder has no first entry.
  std::filesystem::create_directories(root_ + "/sub/empty");
  EXPECT_EQ(FtpChangeDir("empty"), 1);
  EXPECT_EQ(FtpListFirst(), 0);
  EXPECT_EQ(FtpIsConnected(), 1);
  // The server changes its own process's folder on every CWD, and the next
  // CWD of any later session fails when that folder is gone: leave it first.
  EXPECT_EQ(FtpChangeDir("/"), 1);
  std::filesystem::remove(root_ + "/sub/empty");
}

TEST_F(FtpModuleTest, UploadUnderTheBaseNameThenRemove) {
  ASSERT_EQ(Connect(), 1);
  const std::string local = scratch_->File("upload-source");
  std::filesystem::create_directories(local);
  WriteFileBytes(local + "/sent.bin", Pattern(70000));
  EXPECT_EQ(FtpUploadFile((local + "/sent.bin").c_str()), 1);
  EXPECT_EQ(ReadFileBytes(root_ + "/sent.bin"), Pattern(70000));

  EXPECT_EQ(FtpRemoveFile("sent.bin"), 1);
  EXPECT_FALSE(PathExists(root_ + "/sent.bin"));
  EXPECT_EQ(FtpRemoveFile("sent.bin"), 0);
  EXPECT_EQ(FtpTakeFailureFlag(), 0);  // a failed delete records nothing

  EXPECT_EQ(FtpUploadFile((local + "/absent.bin").c_str()), 0);
  EXPECT_EQ(FtpTakeFailureFlag(), 1);
}

TEST_F(FtpModuleTest, DownloadWholeAndInSteps) {
  EXPECT_EQ(FtpDownloadProgress(), -1);
  ASSERT_EQ(Connect(), 1);
  const std::string whole = scratch_->File("whole.bin");
  EXPECT_EQ(FtpDownloadFile("big.bin", whole.c_str()), 1);
  EXPECT_EQ(ReadFileBytes(whole), Pattern(10000));
  EXPECT_EQ(FtpDownloadFile("absent.bin", whole.c_str()), 0);
  EXPECT_EQ(FtpTakeFailureFlag(), 1);

  // The listed size gives the percentage; the last step before the end
  // reports 100, the end -1.
  const std::string stepped = scratch_->File("stepped.bin");
  ASSERT_EQ(FtpDownloadFile("big.bin", stepped.c_str(), 1), 1);
  EXPECT_EQ(FtpDownloadProgress(), 0);
  std::vector<int32_t> seen = StepToEnd();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.back(), -1);
  EXPECT_EQ(seen[seen.size() - 2], 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end() - 1));
  EXPECT_EQ(ReadFileBytes(stepped), Pattern(10000));

  // A file the current folder does not list takes the size flag: 1 byte
  // expected, 3,072 arrive, progress 307200.
  ASSERT_EQ(FtpDownloadFile("sub/inner.bin", stepped.c_str(), 1), 1);
  for (int i = 0; i < 50 && FtpDownloadProgress() == 0; ++i) FtpDownloadStep();
  EXPECT_EQ(FtpDownloadProgress(), 307200);
  StepToEnd();
  EXPECT_EQ(ReadFileBytes(stepped), Pattern(5000));

  // Cancelling removes the partial file and leaves the local file as it
  // was; the connection goes on.
  ASSERT_EQ(FtpDownloadFile("big.bin", stepped.c_str(), 0), 1);
  FtpDownloadStep();
  FtpCancelDownload();
  EXPECT_EQ(FtpDownloadProgress(), -1);
  EXPECT_EQ(ReadFileBytes(stepped), Pattern(5000));
  const std::string fresh = scratch_->File("fresh.bin");
  ASSERT_EQ(FtpDownloadFile("big.bin", fresh.c_str(), 0), 1);
  FtpDownloadStep();
  FtpCancelDownload();
  EXPECT_FALSE(PathExists(fresh));
  EXPECT_EQ(FtpChangeDir("sub"), 1);
  EXPECT_EQ(FtpDownloadFile("inner.bin", whole.c_str()), 1);
}

// Files listed at 2 GiB and more (sparse: they take no disk) give a
// percentage of their full size, not 1 as for a file of unknown size; a few
// steps of them come through as a few thousandths of a percent, 0.
TEST_F(FtpModuleTest, SteppedDownloadOfAFileListedPast2GiB) {
  const std::string root = scratch_->File("huge-root");
  std::filesystem::create_directories(root);
  const uint64_t sizes[] = {(1ull << 31) + 10, 3000000000ull, 5000000000ull};
  for (uint64_t size : sizes) {
    std::ofstream(root + "/huge" + std::to_string(size) + ".bin", std::ios::binary) << "start";
    std::filesystem::resize_file(root + "/huge" + std::to_string(size) + ".bin", size);
  }
  FtpServer server;
  ASSERT_TRUE(server.Start(*scratch_, root, "plain"));
  SetServerPort(server.port);
  ASSERT_EQ(Connect(), 1);
  const std::string local = scratch_->File("huge-part.bin");
  for (uint64_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string name = "huge" + std::to_string(size) + ".bin";
    ASSERT_EQ(FtpDownloadFile(name.c_str(), local.c_str(), 1), 1);
    for (int i = 0; i < 50 && DownloadedTotal() < 9000; ++i) FtpDownloadStep();
    EXPECT_GE(DownloadedTotal(), 9000u);
    EXPECT_EQ(FtpDownloadProgress(), 0);
    FtpCancelDownload();
    EXPECT_FALSE(PathExists(local));
  }
  // A download that has passed 4 GiB counts on in 64 bits: 4 GiB and a few
  // thousand bytes of 5,000,000,000 are 85 percent.
  ASSERT_EQ(FtpDownloadFile("huge5000000000.bin", local.c_str(), 1), 1);
  SetDownloadedTotal((uint64_t{1} << 32) - 1000);
  for (int i = 0; i < 50 && DownloadedTotal() <= (uint64_t{1} << 32); ++i) FtpDownloadStep();
  EXPECT_GT(DownloadedTotal(), uint64_t{1} << 32);
  EXPECT_EQ(FtpDownloadProgress(), 85);
  FtpCancelDownload();
  // The listing keeps its 32-bit entry size: 0 for a size past it.
  std::map<std::string, uint32_t> listed;
  for (int32_t more = FtpListFirst(); more; more = FtpListNext()) listed[Take(FtpEntryName(nullptr))] = FtpEntrySize();
  EXPECT_EQ(listed["huge3000000000.bin"], 3000000000u);
  EXPECT_EQ(listed["huge5000000000.bin"], 0u);
  FtpCloseConnection(0);
}

// The percentage in 64-bit sizes and totals, past 2 and 4 GiB.
TEST(FtpDownloadProgress, PercentOfTheExpectedSizeForAnySize) {
  struct Case {
    int64_t expected;
    uint64_t downloaded;
    int32_t progress;
  };
  const Case cases[] = {
      {0, 5000, 1},                                             // no size expected
      {-1, 5000, 1},                                            //
      {1, 3072, 307200},                                        // more came than expected
      {10000, 5000, 50},                                        //
      {1ll << 31, 1ull << 31, 100},                             // 2 GiB, all of it
      {3000000000ll, 1500000000ull, 50},                        // between 2 and 4 GiB
      {3000000000ll, 2999999999ull, 99},                        //
      {5000000000ll, 2500000000ull, 50},                        // past 4 GiB
      {5000000000ll, 3072, 0},                                  //
      {1ll << 40, 3ull << 38, 75},                              //
      {1, 3000000000ull, std::numeric_limits<int32_t>::max()},  // beyond an int
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadProgress(c.expected, c.downloaded), c.progress) << c.expected << " " << c.downloaded;
  }
}

TEST_F(FtpModuleTest, StalledDownloadIsGivenUp) {
  FtpServer throttled;
  ASSERT_TRUE(throttled.Start(*scratch_, root_, "throttled"));
  SetServerPort(throttled.port);
  SetStallTimeout(300);
  SetStepWait(20);
  ASSERT_EQ(Connect(), 1);
  const std::string local = scratch_->File("stalled.bin");
  ASSERT_EQ(FtpDownloadFile("big.bin", local.c_str(), 0), 1);
  for (int i = 0; i < 400 && FtpDownloadProgress() != -1; ++i) FtpDownloadStep();
  EXPECT_EQ(FtpDownloadProgress(), -1);
  EXPECT_FALSE(PathExists(local));
  // The abandoned transfer's replies do not confuse the next command.
  EXPECT_EQ(FtpChangeDir("sub"), 1);
  EXPECT_EQ(FtpIsConnected(), 1);
}

TEST_F(FtpModuleTest, LegacyServerListsAndSendsOverPasv) {
  FtpServer legacy;
  ASSERT_TRUE(legacy.Start(*scratch_, root_, "legacy"));
  SetServerPort(legacy.port);
  ASSERT_EQ(Connect(), 1);
  std::map<std::string, std::pair<int32_t, uint32_t>> listed;
  for (int32_t more = FtpListFirst(); more; more = FtpListNext()) {
    listed[Take(FtpEntryName(nullptr))] = {FtpEntryKind(), FtpEntrySize()};
  }
  EXPECT_EQ(listed["big.bin"], std::make_pair(0, 10000u));
  EXPECT_EQ(listed["sub"].first, 1);
  const std::string local = scratch_->File("legacy.bin");
  EXPECT_EQ(FtpDownloadFile("hello.txt", local.c_str()), 1);
  EXPECT_EQ(ReadFileBytes(local), "hello");
}

TEST_F(FtpModuleTest, LogInIsKeptForReconnectUntilClosed) {
  // A dropped connection keeps the log-in so that it can be made again.
  {
    FtpServer doomed;
    ASSERT_TRUE(doomed.Start(*scratch_, root_, "plain"));
    SetServerPort(doomed.port);
    ASSERT_EQ(Connect(), 1);
    doomed.process.Kill();
  }
  EXPECT_EQ(FtpChangeDir("sub"), 0);
  EXPECT_EQ(FtpIsConnected(), 0);
  EXPECT_TRUE(HoldsPassword());
  SetServerPort(plain_->port);
  EXPECT_EQ(Reconnect(), 1);
  EXPECT_EQ(FtpIsConnected(), 1);

  EXPECT_EQ(FtpCloseConnection(), 1);
  EXPECT_FALSE(HoldsPassword());
  EXPECT_EQ(FtpIsConnected(), 0);
  EXPECT_EQ(Reconnect(), 0);
}

// Every read comes well within the reply time-out, but the command as a
// whole takes longer than its deadline: it fails as a silent server's does.
TEST_F(FtpModuleTest, TricklingServerCannotHoldACommandPastItsDeadline) {
  SetCommandDeadline(400);
  FtpServer greeting;
  ASSERT_TRUE(greeting.StartTrickling(*scratch_, "greeting"));
  SetServerPort(greeting.port);
  EXPECT_EQ(Connect(), 0);
  EXPECT_EQ(FtpIsConnected(), 0);
  EXPECT_EQ(Take(FtpLastResponse(nullptr)), "No reply from server");

  FtpServer cwd;
  ASSERT_TRUE(cwd.StartTrickling(*scratch_, "cwd"));
  SetServerPort(cwd.port);
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(FtpChangeDir("sub"), 0);
  EXPECT_EQ(FtpIsConnected(), 0);  // the connection is dropped, as after a silent server

  // A whole-file download from a server that sends 1 KB a second.
  FtpServer throttled;
  ASSERT_TRUE(throttled.Start(*scratch_, root_, "throttled"));
  SetServerPort(throttled.port);
  SetCommandDeadline(1500);
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(FtpDownloadFile("big.bin", scratch_->File("throttled.bin").c_str()), 0);
  EXPECT_EQ(FtpTakeFailureFlag(), 1);
}

TEST(FtpListingLines, UnixListLinesAndMlsdFacts) {
  struct Case {
    const char* line;
    bool mlsd, ok, directory;
    const char* name;
    uint64_t size;
  };
  const Case cases[] = {
      {"-rw-r--r--   1 owner group      10000 Jan 01 00:00 big file.bin", false, true, false, "big file.bin", 10000},
      {"drwxr-xr-x   2 owner group       4096 Jan 01  2020 sub", false, true, true, "sub", 4096},
      {"lrwxrwxrwx   1 owner group         11 Jan 01 00:00 link -> target", false, true, false, "link", 11},
      {"total 12", false, false, false, "", 0},
      {"drwxr-xr-x   2 owner group       4096 Jan 01 00:00 ..", false, false, false, "", 0},
      {"type=file;size=5;modify=20200101000000; hello.txt", true, true, false, "hello.txt", 5},
      {"Type=DIR;Modify=20200101000000; sub folder", true, true, true, "sub folder", 0},
      {"type=cdir; .", true, false, false, "", 0},
      {"type=file;size=99999999999; huge", true, true, false, "huge", 99999999999ull},
      {"nofacts", true, false, false, "", 0},
  };
  for (const Case& c : cases) {
    platform::ftp::ListEntry entry;
    bool ok = c.mlsd ? platform::ftp::ParseMlsdLine(c.line, &entry) : platform::ftp::ParseListLine(c.line, &entry);
    EXPECT_EQ(ok, c.ok) << c.line;
    if (!ok) continue;
    EXPECT_EQ(entry.name, c.name) << c.line;
    EXPECT_EQ(entry.directory, c.directory) << c.line;
    EXPECT_EQ(entry.size, c.size) << c.line;
  }
}

// The port comes from the reply's own bytes only: a reply of the code alone
// (here the start of a buffer that holds an earlier reply's bytes after it)
// gives none.
TEST(FtpPassiveReply, PortFromTheReplysOwnNumbers) {
  const std::string buffer = "2270127,0,0,1,200,10";
  const struct {
    std::string_view reply;
    bool ok;
    uint16_t port;
  } cases[] = {
      {"227 Entering Passive Mode (127,0,0,1,200,10).", true, 200 * 256 + 10},
      {"227 =127,0,0,1,4,1", true, 4 * 256 + 1},
      {std::string_view(buffer.data(), 3), false, 0},
      {std::string_view(buffer.data(), 4), false, 0},
      {"227 (127,0,0,1,256,1)", false, 0},
      {"227 (127,0,0,1,0,0)", false, 0},
      {"227 (127,0,0,1,4)", false, 0},
  };
  for (const auto& c : cases) {
    uint16_t port = 0;
    EXPECT_EQ(platform::ftp::ParsePasvReply(c.reply, &port), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.reply;
    }
  }
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The two kinds of download of a file that fails to come: one the server
// does not have (550), and one it cuts off (426). The local file keeps the
// old bytes, nothing else is left beside it, and the failure is recorded.
TEST_F(FtpModuleTest, AFailedDownloadLeavesTheLocalFileAsItWas) {
  FtpServer cutting;
  ASSERT_TRUE(cutting.StartCutting(*scratch_));
  const std::string folder = scratch_->File("kept");
  std::filesystem::create_directories(folder);
  const std::string local = folder + "/local.bin";
  const std::string old(34, 'o');
  const struct {
    const char* what;
    uint16_t port;
    const char* remote;
    bool stepped;
  } cases[] = {
      {"plain, not there", plain_->port, "absent.bin", false},
      {"stepped, not there", plain_->port, "absent.bin", true},
      {"plain, cut off", cutting.port, "big.bin", false},
      {"stepped, cut off", cutting.port, "big.bin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(local, old);
    SetServerPort(c.port);
    ASSERT_EQ(Connect(), 1);
    FtpTakeFailureFlag();
    if (c.stepped) {
      if (FtpDownloadFile(c.remote, local.c_str(), 1) == 1) StepToEnd();
    } else {
      EXPECT_EQ(FtpDownloadFile(c.remote, local.c_str()), 0);
    }
    EXPECT_EQ(FtpDownloadProgress(), -1);
    EXPECT_EQ(FtpTakeFailureFlag(), 1);
    EXPECT_EQ(ReadFileBytes(local), old);
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"local.bin"});
    FtpCloseConnection(0);
  }
}

// A local name that is a FIFO, a folder or a read-only file: both kinds of
// download refuse it at once and leave it as it is.
TEST_F(FtpModuleTest, ALocalNameThatCannotBeReplacedIsRefusedAtOnce) {
  ASSERT_EQ(Connect(), 1);
  const std::string folder = scratch_->File("refused");
  std::filesystem::create_directories(folder + "/folder");
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
  WriteFileBytes(folder + "/fixed", "old");
  chmod((folder + "/fixed").c_str(), 0444);
  alarm(120);  // ends the test program should a download wait for the FIFO
  for (const char* name : {"fifo", "folder", "fixed"}) {
    SCOPED_TRACE(name);
    const std::string local = folder + "/" + name;
    EXPECT_EQ(FtpDownloadFile("hello.txt", local.c_str()), 0);
    EXPECT_EQ(FtpDownloadFile("hello.txt", local.c_str(), 1), 0);
    FtpCancelDownload();
    EXPECT_EQ(FtpTakeFailureFlag(), 1);
  }
  // An upload of a FIFO does not wait for a writer either.
  EXPECT_EQ(FtpUploadFile((folder + "/fifo").c_str()), 0);
  alarm(0);
  EXPECT_EQ(ReadFileBytes(folder + "/fixed"), "old");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"fifo", "fixed", "folder"}));
  EXPECT_EQ(FtpIsConnected(), 1);
}

// A link another user planted at the local name in a shared folder (sticky
// and world-writable, or open to all): both kinds of download refuse it and
// the user's own file the link names stays as it was.
TEST_F(FtpModuleTest, ALinkAnotherUserPlantedAtTheLocalNameIsNotFollowed) {
  std::string why;
  if (!testsupport::OtherUserAvailable(&why)) GTEST_SKIP() << why;
  testsupport::TempFolder folder("ftp-planted");
  const std::string secret = testsupport::MakeSecretFile(folder.path(), "secret.bin");
  ASSERT_FALSE(secret.empty());
  ASSERT_EQ(Connect(), 1);
  for (const auto& f : testsupport::kSharedFolders) {
    SCOPED_TRACE(f.what);
    const std::string shared = folder.File(std::to_string(f.mode));
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared, f.mode));
    const std::string link = shared + "/download.bin";
    ASSERT_TRUE(testsupport::PlantLinkAsOtherUser(link, secret));
    EXPECT_EQ(FtpDownloadFile("hello.txt", link.c_str()), 0);
    EXPECT_EQ(FtpDownloadFile("hello.txt", link.c_str(), 1), 0);
    FtpCancelDownload();
    EXPECT_EQ(FtpTakeFailureFlag(), 1);
    EXPECT_EQ(ReadFileBytes(secret), "secret");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  EXPECT_EQ(FtpIsConnected(), 1);
}

// Onto a disk that fills half way through the file: both kinds of download
// fail, the old local file stays whole and nothing else is left.
TEST_F(FtpModuleTest, AFullDiskFailsTheDownloadAndKeepsTheOldFile) {
  testsupport::SmallDisk disk(1 << 20);
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  WriteFileBytes(root_ + "/large.bin", Pattern(200000));
  ASSERT_EQ(Connect(), 1);
  const std::string local = disk.File("local.bin");
  for (const bool stepped : {false, true}) {
    SCOPED_TRACE(stepped ? "stepped" : "plain");
    disk.Free();
    WriteFileBytes(local, "old");
    ASSERT_TRUE(disk.FillLeaving(100000));
    FtpTakeFailureFlag();
    if (stepped) {
      ASSERT_EQ(FtpDownloadFile("large.bin", local.c_str(), 1), 1);
      StepToEnd();
    } else {
      EXPECT_EQ(FtpDownloadFile("large.bin", local.c_str()), 0);
    }
    EXPECT_EQ(FtpTakeFailureFlag(), 1);
    EXPECT_EQ(FtpDownloadProgress(), -1);
    EXPECT_EQ(ReadFileBytes(local), "old");
    EXPECT_EQ(FolderNames(disk.path()), (std::vector<std::string>{".filler", "local.bin"}));
  }
  std::filesystem::remove(root_ + "/large.bin");
}

// Null texts read as empty: no server, no user, no file.
TEST_F(FtpModuleTest, NullTextsReadAsEmpty) {
  EXPECT_EQ(FtpOpenConnection(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(FtpOpenConnection(nullptr, nullptr, nullptr, 1), 0);
  EXPECT_EQ(FtpUploadFile(nullptr), 0);
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(FtpUploadFile(nullptr), 0);
  EXPECT_EQ(FtpIsConnected(), 1);
}

}  // namespace
