// SPDX-License-Identifier: MIT
// Failures of the file system that an ordinary user cannot cause, given by
// a shim preloaded into a program (shims/failing_calls/shim.cpp): a failed
// rename, link, fchmod, fchown, close or removal of the new file, a failed
// fcntl, read or close of a file read, and hidden names taken before the
// writer makes them. Each runs as any user, root or not, in both of the
// writer's schemes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace fs = std::filesystem;
using testing::AllEntries;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::RunCommand;
using testing::ScratchDir;
using testing::WriteFileText;

// Runs `arguments` of the whole-file program with the shim preloaded and
// `environment` beside it; the exit status and standard error.
testing::CommandResult RunWholeFile(const std::string& environment, const std::string& arguments) {
  return RunCommand("LD_PRELOAD='" SM2_FAILING_CALLS "' SM2_FAIL_NAME=file " + environment +
                        " '" SM2_WHOLE_FILE "' " + arguments + " 2>&1 >/dev/null",
                    false);
}

struct Scheme {
  bool unnamed;
  const char* option;  // the whole-file program's
};
constexpr Scheme kSchemes[] = {{true, ""}, {false, " named"}};

// ---------------------------------------------------------------------------
// Writes whose calls fail.

struct FailedWrite {
  const char* name;
  const char* calls;  // SM2_FAIL_CALLS
  bool foreignGroup;  // the replaced file's group one the user is not in
  bool ownerOnly;     // written as the private key is
  // The error, as a pattern, in each scheme; nullptr where the write
  // succeeds. A group in it names the new file left behind.
  const char* unnamedError;
  const char* namedError;
};

void PrintTo(const FailedWrite& write, std::ostream* os) { *os << write.name; }

constexpr const char* kLeftover = R"((\.file\.[0-9a-f]{16}))";

const std::string kRenameAndRemoval = std::string("open file: device or resource busy; remove ") +
                                      kLeftover + ": operation not permitted";
const std::string kChmodAndRemoval =
    std::string("open file: input/output error; remove ") + kLeftover + ": operation not permitted";
const std::string kCloseAndRemoval =
    std::string("close file: input/output error; remove ") + kLeftover + ": permission denied";

const FailedWrite kFailedWrites[] = {
    {"rename", "rename:16", false, false, "open file: device or resource busy",
     "open file: device or resource busy"},
    {"rename_and_removal", "rename:16,unlink:1", false, false, kRenameAndRemoval.c_str(),
     kRenameAndRemoval.c_str()},
    {"link", "linkat:5", false, false, "open file: input/output error", nullptr},
    // No privilege to link the unnamed file: a named one takes its place.
    {"link_not_permitted", "linkat:1", false, false, nullptr, nullptr},
    {"link_name_always_taken", "linkat:17", false, false, "open file: file exists", nullptr},
    {"no_unnamed_files", "tmpfile:95", false, false, nullptr, nullptr},
    {"unnamed_file_refused", "tmpfile:13", false, false, "open file: permission denied", nullptr},
    {"fchmod", "fchmod:5", false, true, "open file: input/output error",
     "open file: input/output error"},
    // The unnamed file has no name yet to remove.
    {"fchmod_and_removal", "fchmod:5,unlink:1", false, true, "open file: input/output error",
     kChmodAndRemoval.c_str()},
    {"close", "close:5", false, false, "close file: input/output error",
     "close file: input/output error"},
    {"close_and_removal", "close:5,unlink:13", false, false, kCloseAndRemoval.c_str(),
     kCloseAndRemoval.c_str()},
    // Neither owner nor group may be kept: no error.
    {"group_not_permitted", "fchown:1,fchgrp:1", true, false, nullptr, nullptr},
    {"fchown", "fchown:5", true, false, "open file: input/output error",
     "open file: input/output error"},
    {"fchown_of_the_group", "fchown:1,fchgrp:5", true, false, "open file: input/output error",
     "open file: input/output error"},
};

class FailingCallsWriteTest : public ::testing::TestWithParam<FailedWrite> {
 protected:
  ScratchDir dir_;
};

// How the content reaches the writer: whole, or in a thousand pieces
// through one replacement.
struct Mode {
  const char* arguments;  // the whole-file program's, but for the options
  std::string content;
};
const Mode kModes[] = {{"write file new", "new"}, {"stream file new 1000", [] {
                                                     std::string content;
                                                     for (int i = 0; i < 1000; ++i)
                                                       content += "new";
                                                     return content;
                                                   }()}};

// A failed write leaves the old file and, where its removal failed too,
// the new file whose name the error gives; a write that gets by is whole.
TEST_P(FailingCallsWriteTest, LeavesTheOldFileOrWritesWhole) {
  const FailedWrite& write = GetParam();
  for (const Mode& mode : kModes)
    for (Scheme scheme : kSchemes) {
      SCOPED_TRACE(std::string(scheme.unnamed ? "unnamed, " : "named, ") + mode.arguments);
      for (const auto& name : AllEntries()) fs::remove(name);
      WriteFileText("file", "old");
      std::string environment = std::string("SM2_FAIL_CALLS=") + write.calls;
      if (write.foreignGroup) environment += " SM2_FOREIGN_GROUP=1";
      auto run = RunWholeFile(environment, std::string(mode.arguments) + scheme.option +
                                               (write.ownerOnly ? " owner-only" : ""));
      const char* error = scheme.unnamed ? write.unnamedError : write.namedError;
      if (error == nullptr) {
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(ReadFileText("file"), mode.content);
        EXPECT_EQ(AllEntries(), std::vector<std::string>{"file"});
        struct stat info {};
        ASSERT_EQ(::stat("file", &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_gid, ::getegid()) << "a group the user is not a member of";
        continue;
      }
      EXPECT_EQ(run.status, 1);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(run.output, match, std::regex(error))) << run.output;
      EXPECT_EQ(ReadFileText("file"), "old");
      std::vector<std::string> left{"file"};
      if (match.size() > 1) left.insert(left.begin(), match[1].str());
      EXPECT_EQ(AllEntries(), left);
    }
}

INSTANTIATE_TEST_SUITE_P(, FailingCallsWriteTest, ::testing::ValuesIn(kFailedWrites),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// An unnamed file that cannot be linked once complete (no /proc, no
// privilege to link a descriptor): its content, which the writer no longer
// holds, is copied into a named new file made as a named file is, with the
// bits and owner of one. The kernel copies, or failing that a buffer does.

TEST(FailingCallsUnlinkableUnnamedFile, IsCopiedToANamedOne) {
  ScratchDir dir;
  const struct {
    const char* calls;
    const char* error;  // nullptr: the copy succeeds
  } cases[] = {
      {"linkat:1", nullptr},
      {"linkat:1,copy_file_range:38", nullptr},  // a kernel without the call
      {"linkat:1,copy_file_range:18", nullptr},  // one that copies within a file system only
      {"linkat:1,copy_file_range:95", nullptr},
      {"linkat:1,copy_file_range:28", "write file: no space left on device"},
      {"linkat:1,copy_file_range:5", "write file: input/output error"},
  };
  std::string piece = "0123456789abcdef";
  std::string content;
  for (int i = 0; i < 6000; ++i) content += piece;  // many times the copy's buffer
  for (const auto& c : cases) {
    for (bool ownerOnly : {false, true}) {
      SCOPED_TRACE(std::string(c.calls) + (ownerOnly ? ", owner only" : ", bits kept"));
      for (const auto& name : AllEntries()) fs::remove(name);
      WriteFileText("file", "old");
      ASSERT_EQ(::chmod("file", 0604), 0);
      auto run = RunWholeFile(std::string("SM2_FAIL_CALLS=") + c.calls,
                              "stream file " + piece + " 6000" + (ownerOnly ? " owner-only" : ""));
      EXPECT_EQ(AllEntries(), std::vector<std::string>{"file"});
      struct stat info {};
      ASSERT_EQ(::stat("file", &info), 0);
      if (c.error != nullptr) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, c.error);
        EXPECT_EQ(ReadFileText("file"), "old");
        EXPECT_EQ(info.st_mode & 07777, 0604u);
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_TRUE(ReadFileText("file") == content)
          << "a copy of " << fs::file_size("file") << " bytes";
      EXPECT_EQ(info.st_mode & 07777, ownerOnly ? 0600u : 0604u);
      EXPECT_EQ(info.st_uid, ::geteuid());
    }
  }
}

// ---------------------------------------------------------------------------
// Hidden names taken before the writer makes them. Under the shim the n-th
// name drawn is ".file." followed by the byte n in hex eight times.

std::string NthName(int n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = ".file.";
  for (int i = 0; i < 8; ++i) {
    name += kDigits[n >> 4];
    name += kDigits[n & 15];
  }
  return name;
}

// A dangling link, a link to a file, a file and a directory in the place
// of the first four names: none is followed or written through, and the
// fifth name takes the new file.
TEST(FailingCallsPlantedHiddenNames, AreNeitherFollowedNorWrittenThrough) {
  ScratchDir dir;
  for (Scheme scheme : kSchemes) {
    SCOPED_TRACE(scheme.unnamed ? "unnamed" : "named");
    for (const auto& name : AllEntries()) fs::remove_all(name);
    WriteFileText("file", "old");
    WriteFileText("target", "target");
    fs::create_symlink("through-dangling-link", NthName(0));
    fs::create_symlink("target", NthName(1));
    WriteFileText(NthName(2), "planted");
    fs::create_directory(NthName(3));
    const auto planted = AllEntries();

    auto run = RunWholeFile("SM2_COUNTING_RANDOM=1", std::string("write file new") + scheme.option);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFileText("file"), "new");
    EXPECT_EQ(AllEntries(), planted);
    EXPECT_EQ(fs::read_symlink(NthName(0)), "through-dangling-link");
    EXPECT_EQ(fs::read_symlink(NthName(1)), "target");
    EXPECT_EQ(ReadFileText("target"), "target");
    EXPECT_EQ(ReadFileText(NthName(2)), "planted");
    EXPECT_TRUE(fs::is_empty(NthName(3)));
  }
}

// Every name the writer tries is taken: it gives up, and the old file stays.
TEST(FailingCallsPlantedHiddenNames, AllSixteenTakenFailsAsFileExists) {
  ScratchDir dir;
  WriteFileText("file", "old");
  for (int n = 0; n < 16; ++n) WriteFileText(NthName(n), "planted");
  const auto planted = AllEntries();
  for (Scheme scheme : kSchemes) {
    SCOPED_TRACE(scheme.unnamed ? "unnamed" : "named");
    auto run = RunWholeFile("SM2_COUNTING_RANDOM=1", std::string("write file new") + scheme.option);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "open file: file exists");
    EXPECT_EQ(ReadFileText("file"), "old");
    EXPECT_EQ(AllEntries(), planted);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(ReadFileText(NthName(n)), "planted") << n;
  }
}

// ---------------------------------------------------------------------------
// Reads whose calls fail.

TEST(FailingCallsRead, EachCallsErrorNamesItsOperation) {
  ScratchDir dir;
  const struct {
    const char* calls;
    const char* content;
    const char* error;
  } cases[] = {
      {"fcntl:5", "old", "open file: input/output error"},
      {"read:5", "old", "read file: input/output error"},  // the read of the size fstat gave
      {"read:5", "", "read file: input/output error"},     // the look for more
      {"close:5", "old", "close file: input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.calls) + ", " + (*c.content != '\0' ? "sized" : "empty"));
    WriteFileText("file", c.content);
    auto run = RunWholeFile(std::string("SM2_FAIL_CALLS=") + c.calls, "read file");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, c.error);
  }
}

// ---------------------------------------------------------------------------
// The built program with the shim preloaded.

class FailingCallsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picture_ = ReadFileBytes(testing::ExamplePicturePath());
    testing::WriteFileBytes(testing::kPictureFile, picture_);
  }

  // Runs the program under the shim; its exit status and its log.
  std::pair<int, std::string> Run(const std::string& environment) {
    std::string log = outside_ + "/log";
    auto result = RunCommand("LD_PRELOAD='" SM2_FAILING_CALLS "' " + environment + " '" +
                             testing::SelftestBinaryPath() + "' 2>'" + log + "'");
    return {result.status, ReadFileText(log)};
  }

  ScratchDir outsideDir_;
  std::string outside_ = outsideDir_.Path();
  ScratchDir dir_;
  Bytes picture_;
};

// Where the system makes no unnamed files the run writes each file under
// its hidden name, and gets through.
TEST_F(FailingCallsRunTest, WithoutUnnamedFilesTheRunGetsThrough) {
  auto [status, log] = Run("SM2_FAIL_CALLS=tmpfile:95");
  EXPECT_EQ(status, 0) << log;
  EXPECT_TRUE(log.ends_with(" done\n")) << log;
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture_);
  EXPECT_EQ(AllEntries(),
            (std::vector<std::string>{testing::kPrivateKeyFile, testing::kPublicKeyFile,
                                      testing::kPictureFile, testing::kDecryptedFile,
                                      testing::kEncryptedFile}));
}

// Causes that a run names as what they are: a failed draw of libcrypto's
// own, when it seeds its generator in the self-tests, is the random
// source's error, the kernel's where a draw of ours fails too, not a
// failed allocation; a failed draw of ours names the call.
TEST_F(FailingCallsRunTest, FailedDrawsNameTheRandomSource) {
  const struct {
    const char* calls;
    const char* line;
  } cases[] = {
      {"getentropy:5",
       "self test failed, err: libcrypto random generator: error retrieving entropy"},
      {"getentropy:5,getrandom:5", "self test failed, err: getrandom: input/output error"},
      {"getrandom:5", "generate private key failed, err: getrandom: input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calls);
    auto [status, log] = Run(std::string("SM2_FAIL_CALLS=") + c.calls);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(std::regex_match(log, std::regex(testing::OnlyLine(c.line)))) << log;
    EXPECT_EQ(AllEntries(), std::vector<std::string>{testing::kPictureFile});
  }
}

// A run in a working directory removed under it says so, in both of the
// writer's schemes.
TEST_F(FailingCallsRunTest, RemovedWorkingDirectoryIsNamedInTheFatalLine) {
  for (Scheme scheme : kSchemes) {
    SCOPED_TRACE(scheme.unnamed ? "unnamed" : "named");
    fs::create_directory("gone");
    std::string log = outside_ + "/log";
    auto result = RunCommand("cd gone && rmdir ../gone && LD_PRELOAD='" SM2_FAILING_CALLS "' " +
                             std::string(scheme.unnamed ? "" : "SM2_FAIL_CALLS=tmpfile:95 ") +
                             "exec '" + testing::SelftestBinaryPath() + "' 2>'" + log + "'");
    EXPECT_EQ(result.status, 1);
    std::string text = ReadFileText(log);
    EXPECT_TRUE(std::regex_match(
        text, std::regex(testing::OnlyLine("write private key to file failed, err: open "
                                           "private_key.pem: the working directory no longer "
                                           "exists"))))
        << text;
  }
}

// A read that fails midway through the picture or its text ends the step in
// its read line, as a whole read would have failed before anything else
// was looked at: also where the new file cannot be made. The file the step
// writes keeps what the run before wrote, and no new file is left.
TEST_F(FailingCallsRunTest, ReadFailingMidwayEndsInTheReadLine) {
  const struct {
    const char* read;
    const char* written;
    const char* line;
  } steps[] = {
      {testing::kPictureFile, testing::kEncryptedFile,
       "read image file failed, err: read superman.jpg: input/output error"},
      {testing::kEncryptedFile, testing::kDecryptedFile,
       "read encrypted image file failed, err: read superman_encrypted: input/output error"},
  };
  ASSERT_EQ(Run("").first, 0);
  const auto entries = AllEntries();
  for (const auto& step : steps) {
    for (bool unwritable : {false, true}) {
      SCOPED_TRACE(std::string(step.read) + (unwritable ? ", nothing to write to" : ""));
      Bytes before = ReadFileBytes(step.written);
      if (unwritable) {
        fs::remove(step.written);
        fs::create_directory(step.written);
      }
      // The picture's head and the first piece of the text come whole.
      auto [status, log] = Run(std::string("SM2_FAIL_NAME=") + step.read +
                               " SM2_FAIL_CALLS=read:5 SM2_FAIL_READ_AFTER=2000");
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(std::regex_search(log, std::regex(testing::LogLinePattern(step.line) + "\n$")))
          << log;
      if (unwritable) {
        EXPECT_TRUE(fs::is_directory(step.written));
        fs::remove(step.written);
        testing::WriteFileBytes(step.written, before);
      }
      EXPECT_EQ(ReadFileBytes(step.written), before);
      EXPECT_EQ(AllEntries(), entries);
    }
  }
}

// The same after a write of the encrypted image file has failed: the step
// reads the picture on, and its read line comes first. The write fails on
// the first piece behind the head, the second piece still comes, the read
// fails on the third.
TEST_F(FailingCallsRunTest, ReadFailingAfterAFailedWriteEndsInTheReadLine) {
  constexpr std::size_t kHeadAndTwoPieces = testing::kHeadBytes + 2 * (std::size_t{3} << 18);
  testing::WriteFileBytes(testing::kPictureFile,
                          testing::PseudorandomBytes(kHeadAndTwoPieces + 5000));
  const auto entries = AllEntries();
  auto [status, log] =
      Run("SM2_FAIL_NAME=superman.jpg SM2_FAIL_READ_AFTER=" + std::to_string(kHeadAndTwoPieces) +
          " SM2_FAIL_CALLS=tmpfile:95,write:28@superman_encrypted,read:5");
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(std::regex_search(
      log, std::regex(testing::LogLinePattern(
                          "read image file failed, err: read superman.jpg: input/output error") +
                      "\n$")))
      << log;
  auto without = [](std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& name) { return name.ends_with(".pem"); });
    return names;
  };
  EXPECT_EQ(without(AllEntries()), without(entries));
}

// A failed rename ends the run in the writing step's fatal line; the file
// keeps what the run before wrote, and no new file is left.
TEST_F(FailingCallsRunTest, FailedRenameEndsInTheWritingStepsLine) {
  const struct {
    const char* file;
    const char* fatalPrefix;
  } writes[] = {
      {testing::kPrivateKeyFile, "write private key to file failed, err: "},
      {testing::kPublicKeyFile, "write public key to file failed, err: "},
      {testing::kEncryptedFile, "write encrypted image to file failed, err: "},
      {testing::kDecryptedFile, "write decrypted image to file failed, err: "},
  };
  ASSERT_EQ(Run("").first, 0);
  const auto entries = AllEntries();
  for (const auto& write : writes) {
    for (Scheme scheme : kSchemes) {
      SCOPED_TRACE(std::string(write.file) + (scheme.unnamed ? ", unnamed" : ", named"));
      Bytes before = ReadFileBytes(write.file);
      auto [status, log] = Run(std::string("SM2_FAIL_NAME=") + write.file +
                               " SM2_FAIL_CALLS=rename:16" + (scheme.unnamed ? "" : ",tmpfile:95"));
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(std::regex_search(
          log, std::regex(testing::LogLinePattern(std::string(write.fatalPrefix) + "open " +
                                                  write.file + ": device or resource busy") +
                          "\n$")))
          << log;
      EXPECT_EQ(ReadFileBytes(write.file), before);
      EXPECT_EQ(AllEntries(), entries);
    }
  }
}

}  // namespace
}  // namespace sm2
