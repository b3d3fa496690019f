// korvex-cli reaching korvex-panel through a real network serial server: ser2net serving the
// panel's pseudo-terminal on the loopback, as a telnet port with serial port control
// (RFC 2217) and as a raw TCP port.
#include <gtest/gtest.h>

#if defined(KORVEX_CLI_PATH) && defined(KORVEX_PANEL_PATH)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_support.h"
#include "support/ser2net_server.h"

namespace korvex::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunLimit = 120s;
constexpr auto kDroppedRunLimit = 240s;

// The panel log's request lines carried at `rate` ("#12 @115200 read FLASH ...").
int RequestsAt(const std::string& log, int rate) {
  const std::string mark = " @" + std::to_string(rate) + " ";
  int count = 0;
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    ++count;
  }
  return count;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class NetworkPort : public ::testing::Test {
 protected:
  // A type 2 panel holding program 1.23, served by ser2net.
  void Serve(bool rfc2217) {
    ASSERT_TRUE(bench_.StartPanel({"--panel-type", "2", "--program", "qfw:" + kDemoOldFile}))
        << bench_.Panel().Output();
    ASSERT_TRUE(server_.Start(bench_.Dir().Path(), bench_.PortPath(), rfc2217))
        << "ser2net (scripts/install-deps.sh installs it) did not start: " << server_.Output();
  }
  void ExpectPanelHoldsTheNewProgram() {
    server_.Stop();
    const ProcessResult end = bench_.StopPanel();
    EXPECT_EQ(end.exitCode, 0) << end.output;
    EXPECT_EQ(ReadText(bench_.DumpPath("violations.txt")), "");
  }

  CliPanelRun bench_{KORVEX_CLI_PATH, KORVEX_PANEL_PATH, kRunLimit};
  Ser2netServer server_;
};

TEST_F(NetworkPort, AProgramRunThroughRfc2217MovesTheServersLineTo115200) {
  Serve(true);
  const ProcessResult run = bench_.Cli({kDemoNewFile, server_.PortName()});
  EXPECT_EQ(run.exitCode, 6) << run.output;
  EXPECT_TRUE(Contains(run.output, "Verification")) << run.output;
  EXPECT_FALSE(Contains(run.output, "ERROR")) << run.output;
  const std::string log = bench_.LogText();
  // The panel hears the fast-rate request at 9600 and everything after it at 115200: the
  // server's line followed the change before the next request left the PC.
  EXPECT_TRUE(Contains(log, "@9600 fast rate")) << log;
  EXPECT_GT(RequestsAt(log, 115200), 1000);
  EXPECT_FALSE(Contains(log, "byte(s) at")) << "bytes arrived at a rate the panel did not hear";
  ExpectPanelHoldsTheNewProgram();
}

TEST_F(NetworkPort, AProgramRunThroughRawTcpStaysAt9600AndSaysWhyOnce) {
  Serve(false);
  // The fixture's COM5 stands for the network port.
  const ProcessResult run = bench_.Cli({kDemoNewFile, "5"}, {{"KORVEX_COM5", server_.PortName()}});
  EXPECT_EQ(run.exitCode, 6) << run.output;
  EXPECT_EQ(Occurrences(run.output, "9600 8N1"), 1) << run.output;
  const std::string log = bench_.LogText();
  EXPECT_FALSE(Contains(log, "fast rate")) << "no faster rate may be asked for";
  EXPECT_EQ(RequestsAt(log, 115200) + RequestsAt(log, 57600), 0);
  EXPECT_GT(RequestsAt(log, 9600), 1000);
  ExpectPanelHoldsTheNewProgram();
}

TEST_F(NetworkPort, AServerThatGoesAwayMidRunIsALinkFailure) {
  Serve(true);
  ChildProcess cli;
  const std::string report = (bench_.Dir().Path() / "report.json").string();
  ASSERT_TRUE(cli.Start({KORVEX_CLI_PATH, kDemoNewFile, server_.PortName(), "--report", report}));
  // Once the FLASH is being programmed, the server ends.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (Occurrences(bench_.LogText(), "program") < 20 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(Occurrences(bench_.LogText(), "program"), 20) << bench_.LogText();
  server_.Stop();
  // A drop before the programming may leave the starter's 120 s connection wait to run out,
  // as a pulled cable does; during it the run ends within half a minute.
  const ProcessResult run = cli.Wait(kDroppedRunLimit);
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_TRUE(Contains(ReadText(report), "\"name\": \"" + server_.PortName() + "\""))
      << ReadText(report);
  bench_.StopPanel();
}

TEST_F(NetworkPort, APortInUseAndAnAddressWhereNothingListensCannotBeOpened) {
  Serve(true);
  // Another client holds the server's port.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server_.Port());
  ASSERT_EQ(connect(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const ProcessResult busy = bench_.Cli({kDemoNewFile, server_.PortName()});
  close(holder);
  EXPECT_EQ(busy.exitCode, 2) << busy.output;
  EXPECT_TRUE(Contains(busy.output, "in use")) << busy.output;

  server_.Stop();
  const ProcessResult refused = bench_.Cli({"restart", server_.PortName()});
  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  EXPECT_TRUE(Contains(refused.output, "127.0.0.1 refused the connection")) << refused.output;
  const ProcessResult unknown = bench_.Cli({"restart", "tcp://no-such-host.invalid:2000"});
  EXPECT_EQ(unknown.exitCode, 2) << unknown.output;
  EXPECT_TRUE(Contains(unknown.output, "no-such-host.invalid cannot be resolved"))
      << unknown.output;
  bench_.StopPanel();
}

}  // namespace
}  // namespace korvex::testing

#endif
