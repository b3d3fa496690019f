// The serial line on Windows: the COM device opened exclusively with the driver's queues,
// time-outs and device-control block set for raw 8-bit transfers without flow control.
// Ports are listed from HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, each described by the friendly
// name SetupAPI gives its device ("USB Serial Port (COM7)") or else by its driver's device.
// The latency timer of a USB adapter is read from its device's parameters where its driver
// keeps one.
#pragma once

#ifdef _WIN32

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_device.h"
#include "link/usb_latency.h"

namespace korvex::link {

inline constexpr std::uint32_t kDriverQueueBytes = 1024;

// The machine's present serial port devices, as SetupAPI gives them.
std::vector<PortDevice> PresentPortDevices();

class Win32SerialDevice : public SerialDevice {
 public:
  Win32SerialDevice() = default;
  ~Win32SerialDevice() override;
  Win32SerialDevice(const Win32SerialDevice&) = delete;
  Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

  OpenResult Open(const std::string& name, std::uint32_t bitRate, char parity) override;
  void Close() override;
  bool IsOpen() const override;
  std::size_t QueuedInput() override;
  bool ReadByte(std::uint8_t& b) override;
  bool Write(std::span<const std::uint8_t> bytes) override;
  bool WaitForInput(std::uint32_t timeoutMs) override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  bool Cts() override;
  std::vector<PortInfo> ListPorts() override;
  std::optional<AdapterLatency> Latency() const override { return latency_; }

 private:
  void* handle_ = nullptr;  // HANDLE; nullptr when closed
  // A byte taken by WaitForInput's timed read, handed out by the next ReadByte.
  bool hasPending_ = false;
  std::uint8_t pending_ = 0;
  // The adapter's latency timer, and the port name it was looked up for.
  std::optional<AdapterLatency> latency_;
  std::string latencyLookedUpFor_;
};

}  // namespace korvex::link

#endif  // _WIN32
