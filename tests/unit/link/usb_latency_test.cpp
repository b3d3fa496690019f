// The low-latency request through a fake driver, the adapter's timer from a fake sysfs tree,
// the note for the operator, and that a pseudo-terminal opens exactly as before.
#include "link/usb_latency.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/firmware_files.h"

#ifndef _WIN32
#include "link/posix_serial_device.h"
#include "support/pseudo_terminal.h"
#endif

namespace korvex::link {
namespace {

#ifdef __linux__
// A driver that keeps its flags, may refuse either call, and counts the set calls.
struct FakeDriver {
  int flags = 0;
  bool refuseGet = false;
  bool refuseSet = false;
  int sets = 0;

  // The returned calls capture this, so the driver must outlive them. The get call fills only
  // info.flags, and both calls ignore the descriptor.
  SerialInfoCalls Calls() {
    return {[this](int, serial_struct& info) {
              if (refuseGet) return -1;
              info.flags = flags;
              return 0;
            },
            [this](int, const serial_struct& info) {
              // This counts before the refusal check, so a refused set still counts: the "flag
              // refused" case expects one set.
              ++sets;
              if (refuseSet) return -1;
              flags = info.flags;
              return 0;
            }};
  }
};

// Each case starts the fake driver from a flag word and checks what RequestLowLatency returns, the
// flags left behind and how many set calls it made.
TEST(LowLatencyTest, SetsTheFlagKeepsTheOthersAndToleratesRefusal) {
  struct Case {
    const char* name;
    int flags;
    bool refuseGet;
    bool refuseSet;
    bool result;
    int flagsAfter;
    int sets;
  };
  const int other = ASYNC_SPD_HI;
  for (const Case& c : {
           // ASYNC_SPD_HI must survive as ASYNC_SPD_HI | ASYNC_LOW_LATENCY after one set. A port
           // that is already low latency, or whose get is refused, gets no set at all.
           Case{"plain driver", other, false, false, true, other | ASYNC_LOW_LATENCY, 1},
           Case{"already low latency", ASYNC_LOW_LATENCY, false, false, true, ASYNC_LOW_LATENCY, 0},
           Case{"no serial info (pseudo-terminal)", other, true, false, false, other, 0},
           Case{"flag refused", other, false, true, false, other, 1},
       }) {
    // Aggregate order is flags, refuseGet, refuseSet; sets starts at 0 for each case.
    FakeDriver driver{c.flags, c.refuseGet, c.refuseSet};
    EXPECT_EQ(RequestLowLatency(3, driver.Calls()), c.result) << c.name;
    EXPECT_EQ(driver.flags, c.flagsAfter) << c.name;
    EXPECT_EQ(driver.sets, c.sets) << c.name;
  }
}
#endif

class FakeSysfs : public ::testing::Test {
 protected:
  std::filesystem::path Tty() const { return dir.Path() / "class" / "tty"; }
  // An empty timerText leaves latency_timer absent, which is how ttyS0 models a port without a
  // timer.
  void AddDevice(const std::string& tty, const std::string& timerText) {
    const std::filesystem::path device = Tty() / tty / "device";
    std::filesystem::create_directories(device);
    if (!timerText.empty()) std::ofstream(device / "latency_timer") << timerText;
  }
  testing::TempDir dir;
};

// "16\n" reads as 16, so the trailing newline is accepted. A timer that is not a number ("fast"),
// a missing file and a missing tty directory (ttyACM7) each give nullopt.
TEST_F(FakeSysfs, ReadsTheAdapterTimerWhereOneExists) {
  AddDevice("ttyUSB0", "16\n");
  AddDevice("ttyUSB1", "1\n");
  AddDevice("ttyS0", "");
  AddDevice("ttyUSB2", "fast\n");
  EXPECT_EQ(AdapterLatencyTimerMs(Tty(), "/dev/ttyUSB0"), 16);
  EXPECT_EQ(AdapterLatencyTimerMs(Tty(), "/dev/ttyUSB1"), 1);
  EXPECT_EQ(AdapterLatencyTimerMs(Tty(), "/dev/ttyS0"), std::nullopt);
  EXPECT_EQ(AdapterLatencyTimerMs(Tty(), "/dev/ttyUSB2"), std::nullopt);
  EXPECT_EQ(AdapterLatencyTimerMs(Tty(), "/dev/ttyACM7"), std::nullopt);
}

TEST_F(FakeSysfs, FollowsALinkToTheDevice) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so nothing below runs on Windows.
  GTEST_SKIP() << "symbolic links need a privilege on Windows; the sysfs tree is Linux's";
#endif
  AddDevice("ttyUSB3", "16");
  const std::filesystem::path target = dir.Path() / "ttyUSB3";
  // The link's target is made as a real file, so the link is not dangling.
  std::ofstream(target).put('x');
  const std::filesystem::path byId = dir.Path() / "usb-FTDI_Cable_A12345-if00-port0";
  std::filesystem::create_symlink(target, byId);
  // The link's own name matches no tty directory. The expected 16 comes only from resolving it to
  // ttyUSB3.
  EXPECT_EQ(AdapterLatencyTimerMs(Tty(), byId.string()), 16);
}

// The stated cost is twice the timer, in seconds: 16 ms gives "about 32 s" and 8 ms gives "about
// 16 s".
TEST(LatencyNoteTest, SaysTheCostAndTheFixWhereTheTimerIsSet) {
  const std::string sysfs = LatencyNote({"/dev/ttyUSB0", 16, LatencySetting::kSysfs});
  EXPECT_NE(sysfs.find("16 ms"), std::string::npos) << sysfs;
  EXPECT_NE(sysfs.find("about 32 s"), std::string::npos) << sysfs;
  EXPECT_NE(sysfs.find(kLatencyRuleFile), std::string::npos) << sysfs;
  // The sysfs note names the timer's writable path, built from the tty name.
  EXPECT_NE(sysfs.find("/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"), std::string::npos)
      << sysfs;

  const std::string windows = LatencyNote({"COM7", 8, LatencySetting::kDeviceParameters});
  EXPECT_NE(windows.find("COM7 holds received bytes for 8 ms"), std::string::npos) << windows;
  EXPECT_NE(windows.find("about 16 s"), std::string::npos) << windows;
  EXPECT_NE(windows.find("Device Manager"), std::string::npos) << windows;
  EXPECT_NE(windows.find("Latency Timer (msec)"), std::string::npos) << windows;
  // A note for Windows device parameters must not point at udev.
  EXPECT_EQ(windows.find("udev"), std::string::npos) << windows;
}

TEST(ComPortLatencyTest, FindsThePortsDeviceAndItsTimer) {
  const std::vector<PortDevice> devices = {
      {"COM1", "Communications Port (COM1)", std::nullopt},  // a UART: no timer
      {"COM7", "USB Serial Port (COM7)", 16},
      {"COM12", "USB Serial Port (COM12)", 1},
  };
  struct Case {
    const char* port;
    std::optional<int> timerMs;
    const char* device;  // as Windows names it
  };
  // "com7" matches COM7 regardless of case, and "\\.\COM12" loses its prefix. The device is always
  // reported under Windows' spelling. COM1 has no timer and COM3 is not listed, so both give
  // nothing.
  for (const Case& c :
       {Case{"COM7", 16, "COM7"}, Case{"com7", 16, "COM7"}, Case{"\\\\.\\COM12", 1, "COM12"},
        Case{"COM1", std::nullopt, ""}, Case{"COM3", std::nullopt, ""}}) {
    const std::optional<AdapterLatency> latency = ComPortLatency(devices, c.port);
    // ASSERT ends the test on a mismatch, so the checks below never dereference an empty result.
    ASSERT_EQ(latency.has_value(), c.timerMs.has_value()) << c.port;
    if (!latency) continue;
    EXPECT_EQ(latency->timerMs, *c.timerMs) << c.port;
    EXPECT_EQ(latency->device, c.device) << c.port;
    EXPECT_EQ(latency->setting, LatencySetting::kDeviceParameters) << c.port;
  }
}

#ifndef _WIN32
TEST(PseudoTerminalLatencyTest, APseudoTerminalOpensAsBeforeAndHasNoTimer) {
  testing::PseudoTerminal pty;
  ASSERT_TRUE(pty.Ok());
  // An empty PortListSources is given; the pseudo-terminal is opened by path alone.
  PosixSerialDevice device{PortListSources{}};
  ASSERT_TRUE(device.Open(pty.Path(), 115200, 'N').Ok());
  // A pseudo-terminal has no adapter timer, yet Open must still succeed.
  EXPECT_EQ(device.Latency(), std::nullopt);
  // The refused low-latency request left the line as the opening alone sets it.
  const termios after = pty.Settings();
  // The output speed shows that opening at 115200 was applied and not undone.
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B115200));
}
#endif

}  // namespace
}  // namespace korvex::link
