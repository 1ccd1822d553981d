// SPDX-License-Identifier: MIT
// Each log line reaches standard error in one write, as its format says:
// with a datagram socket as standard error every write is a datagram of
// its own, so a line written in pieces shows as several.
#include "system/log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "support/interface.h"

namespace sm2 {
namespace {

// A datagram socket pair whose sending end stands in for standard error
// while the object lives.
class DatagramStderr {
 public:
  DatagramStderr() {
    if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, sockets_) != 0) std::abort();
    // Room for the longest line of the tests in one datagram.
    int size = 1 << 20;
    ::setsockopt(sockets_[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(sockets_[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(sockets_[1], STDERR_FILENO);
  }
  ~DatagramStderr() {
    Restore();
    ::close(sockets_[0]);
    ::close(sockets_[1]);
  }
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  // Every datagram sent so far, in order.
  std::vector<std::string> Datagrams() {
    std::vector<std::string> out;
    std::string buffer(1 << 20, '\0');
    for (ssize_t n; (n = ::recv(sockets_[0], buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0;)
      out.push_back(buffer.substr(0, static_cast<std::size_t>(n)));
    return out;
  }

 private:
  int sockets_[2] = {-1, -1};
  int saved_ = -1;
};

// The stamp "YYYY/MM/DD HH:MM:SS ", the message, one line break.
bool IsLine(const std::string& datagram, const std::string& message) {
  static const std::regex stamp(testing::kStampPattern, std::regex::extended);
  constexpr std::size_t kStampSize = 20;
  return datagram.size() > kStampSize && std::regex_match(datagram.substr(0, kStampSize), stamp) &&
         datagram.substr(kStampSize) == message + "\n";
}

// Longer than any buffer a line might pass through on its way.
const std::string kLongText(100000, 'L');

struct LoggedLine {
  const char* name;
  std::function<void()> log;
  std::string message;  // as the line shows it
};

void PrintTo(const LoggedLine& line, std::ostream* os) { *os << line.name; }

const LoggedLine kLines[] = {
    {"Println", [] { log::Println("test image encrypt finished"); }, "test image encrypt finished"},
    {"PrintfWithItsLineBreak", [] { log::Printf("clear text = %s\n", "Hello World"); },
     "clear text = Hello World"},
    {"PrintfWithoutLineBreak",
     [] {
       log::Printf("%v %x", Error("an error"), Bytes{0x0a, 0xff});
     },
     "an error 0aff"},
    {"LongPrintf", [] { log::Printf("clipher base64 text = %s\n", kLongText); },
     "clipher base64 text = " + kLongText},
    {"LongPrintln", [] { log::Println(kLongText); }, kLongText},
    // The verbs' rare forms, and a message of nothing, which still ends
    // its line.
    {"PercentSignAndMissingOperand", [] { log::Printf("100%% %s %v", "sure"); },
     "100% sure %!v(MISSING)"},
    {"LonePercentAtTheEnd", [] { log::Printf("at 100%"); }, "at 100%"},
    {"EmptyPrintf", [] { log::Printf(""); }, ""},
};

class LogSingleWriteTest : public ::testing::TestWithParam<LoggedLine> {};

TEST_P(LogSingleWriteTest, LineIsOneDatagram) {
  DatagramStderr stderrSocket;
  GetParam().log();
  stderrSocket.Restore();
  std::vector<std::string> datagrams = stderrSocket.Datagrams();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_TRUE(IsLine(datagrams[0], GetParam().message)) << datagrams[0].substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(LogForms, LogSingleWriteTest, ::testing::ValuesIn(kLines),
                         [](const auto& test) { return std::string(test.param.name); });

// A fatal line too, though the process ends right after it.
TEST(LogSingleWriteTest, FatalLineIsOneDatagramThenExitStatusOne) {
  for (bool formatted : {false, true}) {
    SCOPED_TRACE(formatted ? "Fatalf" : "Fatal");
    DatagramStderr stderrSocket;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (formatted) log::Fatalf("decrypt image failed, err: %v\n", Error(kLongText));
      log::Fatal("sm2 decrypt image failed");
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    stderrSocket.Restore();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::vector<std::string> datagrams = stderrSocket.Datagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_TRUE(IsLine(datagrams[0], formatted ? "decrypt image failed, err: " + kLongText
                                               : "sm2 decrypt image failed"))
        << datagrams[0].substr(0, 200);
  }
}

}  // namespace
}  // namespace sm2
