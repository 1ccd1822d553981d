// SPDX-License-Identifier: MIT
// Step 1 replaces the key pair as a pair: whatever fails, and wherever, the
// directory afterwards holds the earlier pair or the new one, byte for
// byte, and nothing beside them. Each fault is given to step 1 alone
// (shims/failing_calls/step_one.cpp, with the shim of shims/failing_calls/shim.cpp
// preloaded), run as an ordinary user, in both of the writer's schemes,
// over an earlier pair and over none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "keyfile/key_file.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace fs = std::filesystem;
using testing::AllEntries;
using testing::ReadFileText;
using testing::ScratchDir;
using testing::WriteFileText;

constexpr uid_t kNobody = 65534;
constexpr const char* kNewD = "8a1c57f3e4b2d960117e2f8c9d0a6b5c4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b";
constexpr const char* kEarlierD =
    "3f0e2d1c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0";

// The two key file texts for the key that the draw `d` gives.
std::map<std::string, std::string> PairFor(const char* d) {
  auto key = keyfile::GenerateKey(testing::FixedRandom({testing::FromHex(d)}));
  EXPECT_TRUE(key.Ok());
  if (!key) return {};
  auto privateText = keyfile::EncodePrivateKeyFile(*key);
  auto publicText = keyfile::EncodePublicKeyFile(key->publicKey);
  EXPECT_TRUE(privateText.Ok() && publicText.Ok());
  if (!privateText || !publicText) return {};
  return {{testing::kPrivateKeyFile, std::string(AsText(*privateText))},
          {testing::kPublicKeyFile, std::string(AsText(*publicText))}};
}

// What stands at each name of the pair: a file's bytes, a directory's
// mark, or nothing.
std::map<std::string, std::string> PairOnDisk() {
  std::map<std::string, std::string> pair;
  for (const char* name : {testing::kPrivateKeyFile, testing::kPublicKeyFile}) {
    fs::file_status status = fs::symlink_status(name);
    if (fs::is_directory(status)) {
      pair[name] = "<directory>";
    } else if (fs::exists(status)) {
      pair[name] = ReadFileText(name);
    }
  }
  return pair;
}

void GiveToNobody(const char* name) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown(name, kNobody, kNobody), 0) << name;
  }
}

// A file of that name, the earlier one or a new one, that its owner may
// not write.
void Unwritable(const char* name) {
  if (!fs::exists(name)) WriteFileText(name, std::string("earlier ") + name);
  GiveToNobody(name);
  fs::permissions(name, fs::perms::owner_read);
}

// A directory of that name in the place of whatever stood there.
void Directory(const char* name) {
  fs::remove(name);
  fs::create_directory(name);
  GiveToNobody(name);
}

struct FaultPoint {
  const char* name;
  const char* calls;    // SM2_FAIL_CALLS
  const char* options;  // the step's, beyond d, the scheme and "nobody"
  void (*prepare)();    // changes the directory before the run; may be null
  // The only log line, as a pattern, in each scheme: nullptr where the step
  // succeeds and leaves the new pair. On a fatal line the earlier pair stays.
  const char* unnamedFatal;
  const char* namedFatal;
  int signal = 0;          // the step ends by this signal instead, the earlier pair kept
  const char* raise = "";  // SM2_RAISE_CALLS
  bool placed = false;     // the signal comes once the new pair is in place
};

void PrintTo(const FaultPoint& point, std::ostream* os) { *os << point.name; }

constexpr const char* kPrivateLine = "write private key to file failed, err: ";
constexpr const char* kPublicLine = "write public key to file failed, err: ";

const std::string kPrivateBusy =
    std::string(kPrivateLine) + "open private_key.pem: device or resource busy";
const std::string kPrivateIo =
    std::string(kPrivateLine) + "open private_key.pem: input/output error";
const std::string kPublicBusy =
    std::string(kPublicLine) + "open public_key.pem: device or resource busy";
const std::string kPublicIo = std::string(kPublicLine) + "open public_key.pem: input/output error";
const std::string kPrivateNoSpace =
    std::string(kPrivateLine) + "write private_key.pem: no space left on device";
const std::string kPublicNoSpace =
    std::string(kPublicLine) + "write public_key.pem: no space left on device";
const std::string kPrivateClose =
    std::string(kPrivateLine) + "close private_key.pem: input/output error";
const std::string kPublicClose =
    std::string(kPublicLine) + "close public_key.pem: input/output error";
const std::string kPrivateDirectory =
    std::string(kPrivateLine) + "open private_key.pem: is a directory";
const std::string kPublicDirectory =
    std::string(kPublicLine) + "open public_key.pem: is a directory";
const std::string kPrivateDenied =
    std::string(kPrivateLine) + "open private_key.pem: permission denied";
const std::string kPublicDenied =
    std::string(kPublicLine) + "open public_key.pem: permission denied";
const std::string kPublicPem = "write public key to pem failed, err: pem: encoding refused";

const FaultPoint kFaultPoints[] = {
    {"no_fault", "", "", nullptr, nullptr, nullptr},
    // The private key file.
    {"private_directory", "", "", [] { Directory(testing::kPrivateKeyFile); },
     kPrivateDirectory.c_str(), kPrivateDirectory.c_str()},
    {"private_unwritable", "", "", [] { Unwritable(testing::kPrivateKeyFile); },
     kPrivateDenied.c_str(), kPrivateDenied.c_str()},
    {"private_fchmod", "fchmod:5@private_key.pem", "", nullptr, kPrivateIo.c_str(),
     kPrivateIo.c_str()},
    {"private_write", "", "no-space:private_key.pem", nullptr, kPrivateNoSpace.c_str(),
     kPrivateNoSpace.c_str()},
    {"private_link", "linkat:5@private_key.pem", "", nullptr, kPrivateIo.c_str(), nullptr},
    {"private_close", "close:5@private_key.pem", "", nullptr, kPrivateClose.c_str(),
     kPrivateClose.c_str()},
    // The public key file, the private one complete by then.
    {"public_pem", "", "public-pem-fails", nullptr, kPublicPem.c_str(), kPublicPem.c_str()},
    {"public_directory", "", "", [] { Directory(testing::kPublicKeyFile); },
     kPublicDirectory.c_str(), kPublicDirectory.c_str()},
    // What an earlier run under umask 0277 leaves.
    {"public_unwritable", "", "", [] { Unwritable(testing::kPublicKeyFile); },
     kPublicDenied.c_str(), kPublicDenied.c_str()},
    {"public_write", "", "no-space:public_key.pem", nullptr, kPublicNoSpace.c_str(),
     kPublicNoSpace.c_str()},
    {"public_link", "linkat:5@public_key.pem", "", nullptr, kPublicIo.c_str(), nullptr},
    {"public_close", "close:5@public_key.pem", "", nullptr, kPublicClose.c_str(),
     kPublicClose.c_str()},
    // The renames: the first, then the second, after which the first is put
    // back by exchanging the names again, by a second name the earlier file
    // was given, or from where it was moved aside.
    {"private_exchange", "exchange:16@private_key.pem", "", nullptr, kPrivateBusy.c_str(),
     kPrivateBusy.c_str()},
    {"private_rename", "rename:16@private_key.pem,exchange:22@private_key.pem", "", nullptr,
     kPrivateBusy.c_str(), kPrivateBusy.c_str()},
    {"private_rename_after_move",
     "exchange:22@private_key.pem,link:1@private_key.pem,rename:16@private_key.pem#2", "", nullptr,
     kPrivateBusy.c_str(), kPrivateBusy.c_str()},
    {"public_rename", "rename:16@public_key.pem", "", nullptr, kPublicBusy.c_str(),
     kPublicBusy.c_str()},
    {"public_rename_without_exchange", "rename:16@public_key.pem,exchange:22@private_key.pem", "",
     nullptr, kPublicBusy.c_str(), kPublicBusy.c_str()},
    {"public_rename_without_exchange_or_link",
     "rename:16@public_key.pem,exchange:22@private_key.pem,link:1@private_key.pem", "", nullptr,
     kPublicBusy.c_str(), kPublicBusy.c_str()},
    // No exchange, no second name: the earlier file is moved aside, and
    // goes once the pair is in place.
    {"without_exchange_or_link", "exchange:22@private_key.pem,link:1@private_key.pem", "", nullptr,
     nullptr, nullptr},
    {"without_exchange", "exchange:95@private_key.pem", "", nullptr, nullptr, nullptr},
    // Signals that end the process midway.
    {"signal_in_private", "", "signal:15:private_key.pem", nullptr, nullptr, nullptr, SIGTERM},
    {"signal_in_public", "", "signal:15:public_key.pem", nullptr, nullptr, nullptr, SIGTERM},
    {"hangup_in_public", "", "signal:1:public_key.pem", nullptr, nullptr, nullptr, SIGHUP},
    {"segv_in_public", "", "signal:11:public_key.pem", nullptr, nullptr, nullptr, SIGSEGV},
    {"power_in_public", "", "signal:30:public_key.pem", nullptr, nullptr, nullptr, SIGPWR},
    // A signal that comes with the first rename waits for the second: the
    // handler finds nothing of the new pair left to remove.
    {"signal_after_private_rename", "", "", nullptr, nullptr, nullptr, SIGTERM,
     "rename:15@private_key.pem", true},
    {"signal_after_private_rename_without_exchange", "exchange:22@private_key.pem", "", nullptr,
     nullptr, nullptr, SIGTERM, "rename:15@private_key.pem", true},
    {"signal_after_private_moved_aside", "exchange:22@private_key.pem,link:1@private_key.pem", "",
     nullptr, nullptr, nullptr, SIGTERM, "rename:15@private_key.pem", true},
};

class PairReplacementTest : public ::testing::TestWithParam<FaultPoint> {
 protected:
  // Runs step 1 with the new d under the shim, as the unprivileged user;
  // its wait status and its log.
  std::pair<int, std::string> RunStepOne(bool named) {
    const FaultPoint& point = GetParam();
    std::string log = outside_.Path() + "/log";
    std::string options = point.options;
    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(3);
      ::setenv("LD_PRELOAD", SM2_FAILING_CALLS, 1);
      ::setenv("SM2_FAIL_CALLS", point.calls, 1);
      ::setenv("SM2_RAISE_CALLS", point.raise, 1);
      std::vector<const char*> argv = {SM2_STEP_ONE, kNewD, "nobody"};
      if (named) argv.push_back("named");
      if (!options.empty()) argv.push_back(options.c_str());
      argv.push_back(nullptr);
      ::execv(SM2_STEP_ONE, const_cast<char* const*>(argv.data()));
      ::_exit(4);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return {status, ReadFileText(log)};
  }

  ScratchDir outside_;
  ScratchDir dir_;
};

TEST_P(PairReplacementTest, LeavesTheEarlierPairOrTheNewOne) {
  const FaultPoint& point = GetParam();
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(".", kNobody, kNobody), 0);
  }
  const auto newPair = PairFor(kNewD);
  for (bool earlierPair : {true, false}) {
    for (bool named : {false, true}) {
      SCOPED_TRACE(std::string(named ? "named" : "unnamed") +
                   (earlierPair ? ", over an earlier pair" : ", over none"));
      for (const auto& name : AllEntries()) {
        fs::permissions(name, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(name);
      }
      if (earlierPair) {
        for (const auto& [name, text] : PairFor(kEarlierD)) {
          WriteFileText(name, text);
          GiveToNobody(name.c_str());
        }
        ASSERT_EQ(::chmod(testing::kPrivateKeyFile, 0600), 0);
      }
      if (point.prepare != nullptr) point.prepare();
      const auto before = PairOnDisk();
      const auto entries = AllEntries();

      auto [status, log] = RunStepOne(named);
      const char* fatal = named ? point.namedFatal : point.unnamedFatal;
      if (point.signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == point.signal) << status;
        EXPECT_EQ(log, "");
      } else if (fatal != nullptr) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_TRUE(std::regex_match(log, std::regex(testing::OnlyLine(fatal)))) << log;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << log;
        EXPECT_EQ(log, "");
      }
      if ((fatal != nullptr || point.signal != 0) && !point.placed) {
        EXPECT_EQ(PairOnDisk(), before) << "the earlier pair, as it was";
        EXPECT_EQ(AllEntries(), entries) << "nothing beside it";
      } else {
        EXPECT_EQ(PairOnDisk(), newPair) << "the new pair";
        EXPECT_EQ(AllEntries(),
                  (std::vector<std::string>{testing::kPrivateKeyFile, testing::kPublicKeyFile}));
        struct stat info {};
        ASSERT_EQ(::stat(testing::kPrivateKeyFile, &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_uid, ::geteuid() == 0 ? kNobody : ::geteuid());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, PairReplacementTest, ::testing::ValuesIn(kFaultPoints),
                         [](const auto& test) { return std::string(test.param.name); });

// The one case that breaks the pair: the second rename fails, and then so
// does the exchange that would put the first name back. The error says so,
// and where the earlier private key is: under a hidden name, untouched.
TEST(PairReplacementPutBack, FailedPutBackSaysWhereTheEarlierFileIs) {
  ScratchDir outside;
  ScratchDir dir;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(".", kNobody, kNobody), 0);
  }
  const auto earlier = PairFor(kEarlierD);
  const auto newPair = PairFor(kNewD);
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    for (const auto& name : AllEntries()) fs::remove(name);
    for (const auto& [name, text] : earlier) {
      WriteFileText(name, text);
      GiveToNobody(name.c_str());
    }
    std::string log = outside.Path() + "/log";
    std::string command = "LD_PRELOAD='" SM2_FAILING_CALLS
                          "' SM2_FAIL_CALLS=rename:16@public_key.pem,exchange:16@private_key.pem#2 "
                          "'" SM2_STEP_ONE "' " +
                          std::string(kNewD) + " nobody" + (named ? " named" : "") + " 2>'" + log +
                          "'";
    EXPECT_EQ(testing::RunCommand(command).status, 1);
    std::smatch match;
    std::string text = ReadFileText(log);
    ASSERT_TRUE(std::regex_match(
        text, match,
        std::regex(
            testing::LogLinePattern(
                "write public key to file failed, err: open public_key.pem: device or "
                "resource busy; put back private_key.pem: device or resource busy (it is at ") +
            R"((\.private_key\.pem\.[0-9a-f]{16})\)
)"))) << text;
    EXPECT_EQ(ReadFileText(match[1].str()), earlier.at(testing::kPrivateKeyFile));
    EXPECT_EQ(ReadFileText(testing::kPrivateKeyFile), newPair.at(testing::kPrivateKeyFile));
    EXPECT_EQ(ReadFileText(testing::kPublicKeyFile), earlier.at(testing::kPublicKeyFile));
    EXPECT_EQ(AllEntries(), (std::vector<std::string>{match[1].str(), testing::kPrivateKeyFile,
                                                      testing::kPublicKeyFile}));
  }
}

}  // namespace
}  // namespace sm2
