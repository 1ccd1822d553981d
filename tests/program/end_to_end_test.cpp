// SPDX-License-Identifier: MIT
// The built program, run whole in a directory of its own.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "keyfile/key_file.h"
#include "record/cipher_record.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using keyfile::DecodePrivateKeyFile;
using record::DecryptFromRecord;

using testing::ReadFileBytes;
using testing::RunCommand;
using testing::ScratchDir;
using testing::WriteFileBytes;

struct LogLine {
  std::tm stamp;
  std::string message;
};

struct SelftestRun {
  int status;
  std::string stdoutText;
  std::vector<LogLine> lines;
  std::string log;
};

// A log line: "YYYY/MM/DD HH:MM:SS message".
const std::regex kLine("(" + std::string(testing::kStampPattern) + ")(.*)");

SelftestRun RunSelftest(const std::string& environment = "", const std::string& args = "") {
  // The log goes to a file outside the working directory, which the run must not see.
  std::string logPath =
      std::filesystem::temp_directory_path() / ("sm2-e2e-" + std::to_string(::getpid()) + ".log");
  auto result = RunCommand(environment + " '" + testing::SelftestBinaryPath() + "' " + args +
                           " 2>'" + logPath + "'");
  SelftestRun run{result.status, result.output, {}, testing::ReadFileText(logPath)};
  std::filesystem::remove(logPath);
  EXPECT_TRUE(run.log.empty() || run.log.back() == '\n') << run.log;
  std::size_t at = 0;
  for (std::size_t end; (end = run.log.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string text = run.log.substr(at, end - at);
    std::smatch m;
    if (!std::regex_match(text, m, kLine)) {
      ADD_FAILURE() << "not a log line: " << text;
      continue;
    }
    // The stamp's fields at their fixed places: "YYYY/MM/DD HH:MM:SS ".
    const std::string s = m[1];
    std::tm stamp{};
    stamp.tm_year = std::stoi(s.substr(0, 4)) - 1900;
    stamp.tm_mon = std::stoi(s.substr(5, 2)) - 1;
    stamp.tm_mday = std::stoi(s.substr(8, 2));
    stamp.tm_hour = std::stoi(s.substr(11, 2));
    stamp.tm_min = std::stoi(s.substr(14, 2));
    stamp.tm_sec = std::stoi(s.substr(17, 2));
    run.lines.push_back({stamp, m[2]});
  }
  return run;
}

std::vector<std::string> Messages(const SelftestRun& run) {
  std::vector<std::string> out;
  for (const LogLine& line : run.lines) out.push_back(line.message);
  return out;
}

const std::string kBase64Prefix = "clipher base64 text = ";

// The eight lines of a good run, the record of the base64 line aside.
void ExpectSuccessfulRun(const SelftestRun& run) {
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(run.stdoutText, "");
  std::vector<std::string> messages = Messages(run);
  ASSERT_EQ(messages.size(), 8u) << run.log;
  EXPECT_TRUE(messages[1].starts_with(kBase64Prefix)) << messages[1];
  messages[1] = kBase64Prefix;
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "generate key pairs finished", kBase64Prefix, "clear text = Hello World",
                          "test text encrypt and decrypt finished", "test image encrypt finished",
                          "test image decrypt finished",
                          "raw image and decrypted image md5 check finished", "done"}));
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes(testing::kPictureFile, picture_); }

  ScratchDir dir_;
  Bytes picture_ = ReadFileBytes(testing::ExamplePicturePath());
};

TEST_F(EndToEndTest, LogsEightLinesAndRestoresThePicture) {
  SelftestRun run = RunSelftest();
  ExpectSuccessfulRun(run);
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture_);
  EXPECT_EQ(ReadFileBytes(testing::kPictureFile), picture_);
  EXPECT_EQ(ReadFileBytes(testing::kPublicKeyFile).size(), 178u);
}

TEST_F(EndToEndTest, TheBase64LineIsTheRecordOfHelloWorld) {
  SelftestRun run = RunSelftest();
  ExpectSuccessfulRun(run);
  ASSERT_EQ(run.lines.size(), 8u);
  std::string text = run.lines[1].message.substr(kBase64Prefix.size());
  auto record = base64::Decode(AsBytes(text));
  ASSERT_OK(record) << text;
  // 117 to 119 bytes as a rule; a coordinate below 2^247 makes it shorter.
  ASSERT_LE(record->size(), 119u);
  ASSERT_GE(record->size(), 55u);
  EXPECT_EQ(text.size(), (record->size() + 2) / 3 * 4);
  EXPECT_EQ((*record)[0], 0x30);
  EXPECT_EQ(ToBytes(ByteSpan(*record).last(13).first(2)), (Bytes{0x04, 0x0b}));
  auto key = DecodePrivateKeyFile(ReadFileBytes(testing::kPrivateKeyFile));
  ASSERT_OK(key);
  auto opened = DecryptFromRecord(*key, *record);
  ASSERT_OK(opened);
  EXPECT_EQ(AsText(*opened), "Hello World");
}

// Stamped in the process's own zone: UTC+8 here, whatever the host's zone.
TEST_F(EndToEndTest, StampsLinesWithTheLocalTime) {
  std::time_t before = std::time(nullptr);
  SelftestRun run = RunSelftest("TZ=CST-8");
  std::time_t after = std::time(nullptr);
  ExpectSuccessfulRun(run);
  for (LogLine line : run.lines) {
    std::time_t utc = ::timegm(&line.stamp) - 8 * 3600;
    EXPECT_GE(utc, before);
    EXPECT_LE(utc, after);
  }
}

std::filesystem::perms Mode(const char* name) {
  return std::filesystem::status(name).permissions() & std::filesystem::perms::mask;
}

TEST_F(EndToEndTest, ASecondRunMakesNewKeysAndWorks) {
  ExpectSuccessfulRun(RunSelftest("umask 022;"));
  using std::filesystem::perms;
  EXPECT_EQ(Mode(testing::kPrivateKeyFile), perms::owner_read | perms::owner_write);
  for (const char* name :
       {testing::kPublicKeyFile, testing::kEncryptedFile, testing::kDecryptedFile}) {
    EXPECT_EQ(Mode(name),
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read)
        << name;
  }
  Bytes privateKey = ReadFileBytes(testing::kPrivateKeyFile),
        publicKey = ReadFileBytes(testing::kPublicKeyFile);
  Bytes encrypted = ReadFileBytes(testing::kEncryptedFile);
  // Files that are overwritten keep the bits they have.
  std::filesystem::permissions(testing::kEncryptedFile, perms::owner_read | perms::owner_write);
  std::filesystem::permissions(testing::kPublicKeyFile, perms::owner_all);
  SelftestRun second = RunSelftest("umask 022;");
  ExpectSuccessfulRun(second);
  EXPECT_EQ(Mode(testing::kEncryptedFile), perms::owner_read | perms::owner_write);
  EXPECT_EQ(Mode(testing::kPublicKeyFile), perms::owner_all);
  EXPECT_NE(ReadFileBytes(testing::kPrivateKeyFile), privateKey);
  EXPECT_NE(ReadFileBytes(testing::kPublicKeyFile), publicKey);
  EXPECT_NE(ReadFileBytes(testing::kEncryptedFile), encrypted);
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture_);
  EXPECT_EQ(ReadFileBytes(testing::kPictureFile), picture_);
}

// Under a file-size limit the write that passes it fails with its own
// line, and leaves no file behind. The log goes through a pipe, which the
// limit does not touch.
TEST_F(EndToEndTest, FileSizeLimitEndsInTheWritesLine) {
  if (testing::kCoverageBuild)
    GTEST_SKIP() << "the coverage build writes its counters past the file-size limit";
  const struct {
    int blocks;  // of 512 bytes
    const char* lastLine;
  } cases[] = {
      {0, "write private key to file failed, err: write private_key.pem: file too large"},
      {2, "write encrypted image to file failed, err: write superman_encrypted: file too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocks);
    auto result = RunCommand(
        "ulimit -f " + std::to_string(c.blocks) + "; exec '" + testing::SelftestBinaryPath() + "'",
        true);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(
        std::regex_search(result.output, std::regex(testing::LogLinePattern(c.lastLine) + "\n$")))
        << result.output;
    for (const auto& name : testing::DirectoryListing()) EXPECT_NE(name[0], '.') << name;
  }
}

// What writes of a killed earlier run left beside the four names the run
// writes goes before the first step; files of other names stay, and so
// does a hidden name beside the picture, which the run never writes.
TEST_F(EndToEndTest, LeftoversOfAKilledRunAreRemoved) {
  const std::vector<std::string> leftovers = {
      ".private_key.pem.0123456789abcdef", ".public_key.pem.0123456789abcdef",
      ".superman_encrypted.0123456789abcdef", ".superman_decrypted.jpg.fedcba9876543210"};
  const std::vector<std::string> others = {".private_key.pem.0123456789ABCDEF",
                                           ".notes.0123456789abcdef", "private_key.pem.keep",
                                           ".superman.jpg.0123456789abcdef"};
  for (const auto& name : leftovers) WriteFileBytes(name, AsBytes("leftover"));
  for (const auto& name : others) WriteFileBytes(name, AsBytes("other"));
  ExpectSuccessfulRun(RunSelftest());
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(name)) << name;
  for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(name)) << name;
}

// A run in examples/ leaves nothing there that git would offer to add,
// the hidden names of a killed run's new files included.
TEST(EndToEndSourceTree, GitIgnoresWhatARunLeavesInExamples) {
  std::string examples = std::filesystem::path(testing::ExamplePicturePath()).parent_path();
  if (RunCommand("git -C '" + examples + "' rev-parse 2>/dev/null").status != 0) {
    GTEST_SKIP() << "no git, or no git checkout at " << examples;
  }
  for (const char* name :
       {testing::kPrivateKeyFile, testing::kPublicKeyFile, testing::kEncryptedFile,
        testing::kDecryptedFile, ".private_key.pem.0123456789abcdef",
        ".public_key.pem.0123456789abcdef", ".superman.jpg.0123456789abcdef",
        ".superman_encrypted.0123456789abcdef", ".superman_decrypted.jpg.0123456789abcdef"}) {
    EXPECT_EQ(
        RunCommand("git -C '" + examples + "' check-ignore -q --no-index '" + name + "'").status, 0)
        << name;
  }
}

// Arguments that are no request, some beginning like one: each command
// line is refused before anything is written, and the directory holds the
// picture alone. tests/program/usage_test.cpp has the messages, one case a row.
TEST_F(EndToEndTest, OtherArgumentsAreRefusedAndChangeNothing) {
  for (const char* args : {"-v superman.jpg '' --helpme -version -H help --",
                           "--helpx -hh --version=1 --versionx -help - -- --h", "''", "-- x"}) {
    SCOPED_TRACE(args);
    auto result = RunCommand("'" + testing::SelftestBinaryPath() + "' " + args + " 2>&1");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.output.starts_with("sm2-selftest: ")) << result.output;
    EXPECT_TRUE(result.output.ends_with("\nTry 'sm2-selftest --help'.\n")) << result.output;
    EXPECT_EQ(testing::DirectoryListing(), (std::vector<std::string>{testing::kPictureFile}));
  }
}

// "--" alone ends the options and leaves nothing to refuse: a run.
TEST_F(EndToEndTest, TheEndOfTheOptionsAloneRuns) {
  ExpectSuccessfulRun(RunSelftest("", "--"));
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture_);
}

TEST(EndToEndFailureTest, WithoutThePictureStopsInStepThree) {
  ScratchDir dir;
  SelftestRun run = RunSelftest();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.stdoutText, "");
  std::vector<std::string> messages = Messages(run);
  ASSERT_EQ(messages.size(), 5u) << run.log;
  EXPECT_EQ(messages[0], "generate key pairs finished");
  EXPECT_TRUE(messages[1].starts_with(kBase64Prefix));
  EXPECT_EQ(messages[2], "clear text = Hello World");
  EXPECT_EQ(messages[3], "test text encrypt and decrypt finished");
  EXPECT_EQ(messages[4],
            "read image file failed, err: open superman.jpg: no such file or directory");
  EXPECT_TRUE(std::filesystem::exists(testing::kPrivateKeyFile));
  EXPECT_TRUE(std::filesystem::exists(testing::kPublicKeyFile));
  EXPECT_FALSE(std::filesystem::exists(testing::kEncryptedFile));
  EXPECT_FALSE(std::filesystem::exists(testing::kDecryptedFile));
}

// ---------------------------------------------------------------------------
// Hostile surroundings of the whole run.

// Key files that are links to the picture, an encrypted image file that is
// a second name of it: the run replaces the names and leaves the picture.
TEST_F(EndToEndTest, NamesLinkedToThePictureAreReplacedAndThePictureKept) {
  std::filesystem::create_symlink(testing::kPictureFile, testing::kPrivateKeyFile);
  std::filesystem::create_symlink(testing::kPictureFile, testing::kPublicKeyFile);
  std::filesystem::create_hard_link(testing::kPictureFile, testing::kEncryptedFile);
  ExpectSuccessfulRun(RunSelftest());
  EXPECT_EQ(ReadFileBytes(testing::kPictureFile), picture_);
  EXPECT_EQ(std::filesystem::hard_link_count(testing::kPictureFile), 1u);
  EXPECT_FALSE(std::filesystem::is_symlink(testing::kPrivateKeyFile));
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture_);
}

// A configuration that leaves libcrypto without a usable provider: the
// run reads no configuration, so nothing changes.
TEST_F(EndToEndTest, OpensslConfChangesNothing) {
  testing::WriteFileText("null.cnf",
                         "openssl_conf = openssl_init\n"
                         "[openssl_init]\nproviders = provider_sect\n"
                         "[provider_sect]\nnull = null_sect\n"
                         "[null_sect]\nactivate = 1\n");
  ExpectSuccessfulRun(RunSelftest("OPENSSL_CONF='" + dir_.Path() + "/null.cnf'"));
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture_);
  // Nor in --version, which asks libcrypto once the process is set up as
  // for a run: a libcrypto set up by its configuration has no provider.
  SelftestRun plain = RunSelftest("", "--version");
  SelftestRun configured = RunSelftest("OPENSSL_CONF='" + dir_.Path() + "/null.cnf'", "--version");
  EXPECT_EQ(configured.status, 0) << configured.log;
  EXPECT_EQ(configured.stdoutText, plain.stdoutText);
}

// Standard error a pipe whose reader is gone before the first line: every
// line is lost, the run is not.
TEST_F(EndToEndTest, ClosedPipeOnStandardErrorDoesNotStopTheRun) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string binary = testing::SelftestBinaryPath();
  char* argv[] = {binary.data(), nullptr};
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture_);
}

// Under a small stack limit the run passes or ends in a fatal line, never
// by a signal: the stack wipe after each step clears only down to the
// limit, and a limit that leaves the steps too little room ends the run
// before them. Below about 22 KiB the dynamic loader itself may find no
// room, before the program's first instruction.
TEST_F(EndToEndTest, SmallStackLimitEndsInDoneOrAFatalLineNeverASignal) {
  if (testing::kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer needs a stack far beyond these limits";
  // As an ordinary user, whose the directory and the picture are.
  std::string asUser;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(".", 65534, 65534), 0);
    ASSERT_EQ(::chown(testing::kPictureFile, 65534, 65534), 0);
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  for (int kib : {24, 28, 32, 40, 48, 64}) {
    for (int round = 0; round < 4; ++round) {  // the stack's place is random
      SCOPED_TRACE(std::to_string(kib) + " KiB, round " + std::to_string(round));
      auto result = RunCommand(asUser + "sh -c 'ulimit -s " + std::to_string(kib) +
                                   "; exec \"$0\"' '" + testing::SelftestBinaryPath() + "'",
                               true);
      if (result.status == 0) {
        EXPECT_TRUE(result.output.ends_with(" done\n")) << result.output;
      } else {
        EXPECT_EQ(result.status, 1) << "ended by a signal:\n" << result.output;
        EXPECT_TRUE(std::regex_match(
            result.output,
            std::regex("^" +
                       testing::LogLinePattern("harden process failed, err: stack limit leaves ") +
                       "[0-9]+ KiB below the run, which needs 16 KiB\n$")))
            << result.output;
      }
    }
  }
}

// A picture twice the address space the run may have: every step holds a
// few pieces of it at a time, and the run gets through.
TEST_F(EndToEndTest, PictureBeyondTheAddressSpaceGetsThrough) {
  if (testing::kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
  constexpr std::uintmax_t kPicture = std::uintmax_t{512} << 20;
  std::filesystem::resize_file(testing::kPictureFile, kPicture);
  SelftestRun run = RunSelftest("ulimit -v 262144;");
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(Messages(run).back(), "done") << run.log;
  EXPECT_EQ(std::filesystem::file_size(testing::kDecryptedFile), kPicture);
}

}  // namespace
}  // namespace sm2
