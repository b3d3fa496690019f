/*
 * Finds and explains the latency timer of a USB serial adapter. On Linux it reads the timer from
 * sysfs under the tty's resolved name, and can set the low-latency serial flag through replaceable
 * get and set calls; elsewhere a port is matched to a listed device by COM number. LatencyNote
 * turns a found timer into the time it adds to a full run and the steps to lower it.
 */
#include "link/usb_latency.h"

#include <fstream>
#include <system_error>

#include "shell/command_line.h"

#ifdef __linux__
#include <sys/ioctl.h>
#endif

namespace korvex::link {

#ifdef __linux__
SerialInfoCalls SystemSerialInfoCalls() {
  return {[](int fd, serial_struct& info) { return ioctl(fd, TIOCGSERIAL, &info); },
          [](int fd, const serial_struct& info) { return ioctl(fd, TIOCSSERIAL, &info); }};
}

// An already set flag returns true without a set call; a failing get or set reports false.
bool RequestLowLatency(int fd, const SerialInfoCalls& calls) {
  serial_struct info{};
  if (calls.get(fd, info) < 0) return false;
  if ((info.flags & ASYNC_LOW_LATENCY) != 0) return true;
  info.flags |= ASYNC_LOW_LATENCY;
  return calls.set(fd, info) == 0;
}
#endif

std::optional<int> AdapterLatencyTimerMs(const std::filesystem::path& sysClassTty,
                                         const std::string& devicePath) {
  std::error_code ec;
  // Resolving links to the real tty makes its file name match the sysfs entry; if resolving fails
  // the path is used as given.
  std::filesystem::path device = std::filesystem::canonical(devicePath, ec);
  if (ec) device = devicePath;
  const std::filesystem::path timerFile =
      sysClassTty / device.filename() / "device" / "latency_timer";
  std::ifstream in(timerFile);
  int ms = 0;
  // A missing file, unreadable text or a negative value all give nothing.
  if (!(in >> ms) || ms < 0) return std::nullopt;
  return ms;
}

namespace {

// COM7, com7 and \\.\COM7 are one port.
bool SamePort(const std::string& a, const std::string& b) {
  const std::optional<int> numberA = shell::ComPortNumberOfName(a);
  const std::optional<int> numberB = shell::ComPortNumberOfName(b);
  return numberA && numberB ? *numberA == *numberB : a == b;
}

std::string SysfsFix(const std::string& devicePath) {
  const std::string tty = std::filesystem::path(devicePath).filename().string();
  return std::string("install the udev rule ") + kLatencyRuleFile +
         " (the package installs it in /usr/lib/udev/rules.d) or run: echo 1 | sudo tee "
         "/sys/bus/usb-serial/devices/" +
         tty + "/latency_timer";
}

std::string DeviceParametersFix(const std::string& portName) {
  return "open Device Manager, Ports (COM & LPT), the adapter of " + portName +
         ", Properties, Port Settings, Advanced, and choose 1 as Latency Timer (msec)";
}

}  // namespace

std::optional<AdapterLatency> ComPortLatency(const std::vector<PortDevice>& devices,
                                             const std::string& portName) {
  for (const PortDevice& device : devices) {
    // The first matching device decides; one without a usable timer gives nothing rather than the
    // search going on.
    if (!SamePort(device.portName, portName)) continue;
    if (!device.latencyTimerMs || *device.latencyTimerMs < 0) return std::nullopt;
    return AdapterLatency{device.portName, *device.latencyTimerMs,
                          LatencySetting::kDeviceParameters};
  }
  return std::nullopt;
}

std::string LatencyNote(const AdapterLatency& latency) {
  // Adding 500 before dividing by 1000 rounds to the nearest second instead of down.
  const int costSeconds = (kExchangesPerFullRun * latency.timerMs + 500) / 1000;
  const bool sysfs = latency.setting == LatencySetting::kSysfs;
  return "The USB serial adapter " + latency.device + " holds received bytes for " +
         std::to_string(latency.timerMs) + " ms (" +
         (sysfs ? "latency_timer" : "its latency timer") + "), which adds about " +
         std::to_string(costSeconds) + " s to a full run. To set it to 1 ms, " +
         (sysfs ? SysfsFix(latency.device) : DeviceParametersFix(latency.device));
}

}  // namespace korvex::link
