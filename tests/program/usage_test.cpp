// SPDX-License-Identifier: MIT
// The built program asked for its usage or its version: it answers on
// standard output and leaves the working directory as it was. Given any
// other argument it refuses it, touches nothing and runs no self-test.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "base/ossl.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using testing::ReadFileBytes;
using testing::RunCommand;
using testing::ScratchDir;
using testing::WriteFileText;

struct Answer {
  int status;
  std::string stdoutText;
  std::string log;
};

Answer RunWith(const std::string& args, const std::string& redirect = "",
               const std::string& environment = "") {
  // The log goes outside the working directory, which must stay as it was.
  std::string logPath =
      std::filesystem::temp_directory_path() / ("sm2-usage-" + std::to_string(::getpid()) + ".log");
  auto result = RunCommand(environment + " '" + testing::SelftestBinaryPath() + "' " + args +
                           " 2>'" + logPath + "'" + redirect);
  Answer answer{result.status, result.output, testing::ReadFileText(logPath)};
  std::filesystem::remove(logPath);
  return answer;
}

// Every entry of the working directory with its content and permission bits.
using Entries = std::map<std::string, std::pair<Bytes, std::filesystem::perms>>;

Entries Snapshot() {
  Entries entries;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::string name = entry.path().filename();
    entries[name] = {ReadFileBytes(name), entry.status().permissions()};
  }
  return entries;
}

// A directory with a user's key files (not ours to replace) and a picture.
class UsageInformationRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileText(testing::kPrivateKeyFile, "the user's own private key\n");
    WriteFileText(testing::kPublicKeyFile, "the user's own public key\n");
    testing::WriteFileBytes(testing::kPictureFile, ReadFileBytes(testing::ExamplePicturePath()));
    before_ = Snapshot();
  }

  ScratchDir dir_;
  Entries before_;
};

class UsageHelpTest : public UsageInformationRequestTest,
                      public ::testing::WithParamInterface<const char*> {};

TEST_P(UsageHelpTest, PrintsTheUsageAndTouchesNoFile) {
  Answer answer = RunWith(GetParam());
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.log, "");
  EXPECT_TRUE(answer.stdoutText.starts_with("Usage: sm2-selftest [--help | --version]\n"))
      << answer.stdoutText;
  for (const char* name : {testing::kPrivateKeyFile, testing::kPublicKeyFile, testing::kPictureFile,
                           testing::kEncryptedFile, testing::kDecryptedFile}) {
    EXPECT_NE(answer.stdoutText.find(name), std::string::npos) << name;
  }
  // Where a new user finds a picture to run on.
  EXPECT_NE(answer.stdoutText.find(std::string("  cp ") + SM2_SAMPLE_PICTURE + " .\n"),
            std::string::npos)
      << answer.stdoutText;
  EXPECT_EQ(Snapshot(), before_);
}

INSTANTIATE_TEST_SUITE_P(, UsageHelpTest,
                         ::testing::Values("--help", "-h", "--help --version", "-h --help",
                                           "--help --"));

using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, Deleter<OSSL_PROVIDER_unload>>;

std::string ProviderParameter(const OSSL_PROVIDER* provider, const char* key) {
  const char* value = nullptr;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_ptr(key, const_cast<char**>(&value), 0),
                         OSSL_PARAM_construct_end()};
  EXPECT_EQ(OSSL_PROVIDER_get_params(provider, params), 1) << key;
  return value != nullptr ? value : "";
}

// The program reads no configuration, so every method it fetches comes
// from libcrypto's built-in default provider.
std::string ExpectedVersionText() {
  ProviderPtr provider(OSSL_PROVIDER_load(nullptr, "default"));
  EXPECT_NE(provider, nullptr);
  if (provider == nullptr) return "";
  return std::string("sm2-selftest ") + SM2_SELFTEST_VERSION + "\n" +
         "libcrypto: " + OpenSSL_version(OPENSSL_VERSION) + "\n" + "provider: default (" +
         ProviderParameter(provider.get(), OSSL_PROV_PARAM_NAME) + " " +
         ProviderParameter(provider.get(), OSSL_PROV_PARAM_VERSION) + ", build " +
         ProviderParameter(provider.get(), OSSL_PROV_PARAM_BUILDINFO) + ")\n" +
         "SM2 curve arithmetic: libcrypto's EC functions, not a provider's\n"
         "SM3: libcrypto, provider default\n"
         "MD5: libcrypto, provider default\n"
         "X9.63 KDF: libcrypto, provider default\n"
         "random generator: getrandom(2) for d and k; libcrypto's own for blinding its curve "
         "arithmetic\n"
         "Copyright (C) 2026 the sm2-selftest authors\n"
         "License: Expat (MIT) <https://spdx.org/licenses/MIT.html>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

class UsageVersionTest : public UsageInformationRequestTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(UsageVersionTest, NamesTheProviderAndThePrimitivesAndTouchesNoFile) {
  Answer answer = RunWith(GetParam());
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.log, "");
  EXPECT_EQ(answer.stdoutText, ExpectedVersionText());
  EXPECT_EQ(Snapshot(), before_);
}

INSTANTIATE_TEST_SUITE_P(, UsageVersionTest,
                         ::testing::Values("--version", "--version --help", "--version --"));

// A command line the program refuses, as the shell is to pass it, and the
// argument its message names.
struct Refused {
  const char* args;
  const char* message;
};

void PrintTo(const Refused& refused, std::ostream* os) { *os << refused.args; }

class UsageRefusalTest : public UsageInformationRequestTest,
                         public ::testing::WithParamInterface<Refused> {};

TEST_P(UsageRefusalTest, NamesTheArgumentExitsTwoAndTouchesNoFile) {
  Answer answer = RunWith(GetParam().args);
  EXPECT_EQ(answer.status, 2);
  EXPECT_EQ(answer.stdoutText, "");
  EXPECT_EQ(answer.log,
            "sm2-selftest: " + std::string(GetParam().message) + "\nTry 'sm2-selftest --help'.\n");
  EXPECT_EQ(Snapshot(), before_);
}

INSTANTIATE_TEST_SUITE_P(
    , UsageRefusalTest,
    ::testing::Values(
        // Mistyped requests: a letter off, cut short, doubled, with a value.
        Refused{"-V", "unrecognized option '-V'"}, Refused{"-H", "unrecognized option '-H'"},
        Refused{"-v", "unrecognized option '-v'"},
        Refused{"--bogus", "unrecognized option '--bogus'"},
        Refused{"--hel", "unrecognized option '--hel'"},
        Refused{"--h", "unrecognized option '--h'"},
        Refused{"--helpx", "unrecognized option '--helpx'"},
        Refused{"--help=x", "unrecognized option '--help=x'"},
        Refused{"-help", "unrecognized option '-help'"},
        Refused{"-hh", "unrecognized option '-hh'"},
        Refused{"--version=1", "unrecognized option '--version=1'"},
        Refused{"-version", "unrecognized option '-version'"},
        Refused{"---", "unrecognized option '---'"},
        // Operands: a word, a file name, the empty string, "-" (standard
        // input by custom), and whatever follows "--", an option or not.
        Refused{"help", "unexpected argument 'help'"},
        Refused{"superman.jpg", "unexpected argument 'superman.jpg'"},
        Refused{"''", "unexpected argument ''"}, Refused{"-", "unexpected argument '-'"},
        Refused{"-- --help", "unexpected argument '--help'"},
        Refused{"-- --", "unexpected argument '--'"}, Refused{"-- x", "unexpected argument 'x'"},
        Refused{"--help -- x", "unexpected argument 'x'"},
        // Several: the first one refused is named, a request before or
        // after it notwithstanding.
        Refused{"--help --bogus", "unrecognized option '--bogus'"},
        Refused{"--bogus --help", "unrecognized option '--bogus'"},
        Refused{"--version -x --help", "unrecognized option '-x'"},
        Refused{"a -b", "unexpected argument 'a'"}, Refused{"-b a", "unrecognized option '-b'"}));

// With a libcrypto whose SM3 is wrong preloaded, a self-test would end the
// run with status 1 and count a broken digest: a refused argument stops
// the program before the first one.
TEST_F(UsageInformationRequestTest, ARefusedArgumentRunsNoSelfTest) {
  std::string hits =
      std::filesystem::temp_directory_path() / ("sm2-usage-hits-" + std::to_string(::getpid()));
  std::filesystem::remove(hits);
  Answer answer = RunWith("--bogus", "",
                          "LD_PRELOAD='" SM2_BROKEN_PRIMITIVES
                          "' SM2_BROKEN_PRIMITIVE=SM3 SM2_BROKEN_PRIMITIVE_HITS='" +
                              hits + "'");
  EXPECT_EQ(answer.status, 2);
  EXPECT_EQ(answer.log,
            "sm2-selftest: unrecognized option '--bogus'\nTry 'sm2-selftest --help'.\n");
  EXPECT_FALSE(std::filesystem::exists(hits));
  std::filesystem::remove(hits);
  EXPECT_EQ(Snapshot(), before_);
}

TEST_F(UsageInformationRequestTest, AnAnswerThatCannotBeWrittenEndsWithStatusOne) {
  Answer answer = RunWith("--help", " >/dev/full");
  EXPECT_EQ(answer.status, 1);
  std::regex line(
      testing::LogLinePattern("print to standard output failed, err: write standard output: "
                              "no space left on device") +
          "\n",
      std::regex::extended);
  EXPECT_TRUE(std::regex_match(answer.log, line)) << answer.log;
  EXPECT_EQ(Snapshot(), before_);
}

}  // namespace
}  // namespace sm2
