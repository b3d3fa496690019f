/*
 * Routes every serial call to either the machine's own port device or the network serial device,
 * picked anew at each Open from the resolved port name. With no device active, calls do nothing or
 * report false, zero or nothing.
 */
#include "link/system_serial_device.h"

#include <algorithm>

#ifdef _WIN32
#include "link/win32_serial_device.h"
#else
#include "link/posix_serial_device.h"
#endif

namespace korvex::link {

OpenResult RoutedSerialDevice::Open(const std::string& name, std::uint32_t bitRate, char parity) {
  Close();
  // The environment-resolved name only picks the device; the chosen device is handed the name as
  // given.
  const bool network = IsNetworkPortName(ResolveNetworkPortName(name, env_));
  active_ = network ? static_cast<SerialDevice*>(&network_) : local_.get();
  return active_->Open(name, bitRate, parity);
}

void RoutedSerialDevice::Close() {
  if (active_) active_->Close();
  active_ = nullptr;
}

std::vector<PortInfo> RoutedSerialDevice::ListPorts() {
  std::vector<PortInfo> ports = local_->ListPorts();
  for (PortInfo& port : network_.ListPorts()) {
    const bool listed = std::any_of(ports.begin(), ports.end(),
                                    [&](const PortInfo& known) { return known.name == port.name; });
    if (!listed) ports.push_back(std::move(port));
  }
  return ports;
}

std::unique_ptr<SerialDevice> MakeSystemSerialDevice() {
#ifdef _WIN32
  auto local = std::make_unique<Win32SerialDevice>();
#else
  auto local = std::make_unique<PosixSerialDevice>();
#endif
  return std::make_unique<RoutedSerialDevice>(std::move(local), ProcessEnvironment());
}

}  // namespace korvex::link
