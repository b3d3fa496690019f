// The machine's serial lines: its own ports (termios on POSIX systems, the COM devices on
// Windows) and ports on network serial servers, chosen by name. A name "rfc2217://..." or
// "tcp://..." (or COM<n> whose KORVEX_COM<n> holds one) opens the network device, any other
// name the local one; the port list holds both.
#pragma once

#include <memory>

#include "link/network_serial_device.h"
#include "link/port_names.h"
#include "link/serial_device.h"

namespace korvex::link {

class RoutedSerialDevice : public SerialDevice {
 public:
  RoutedSerialDevice(std::unique_ptr<SerialDevice> local, EnvLookup env)
      : local_(std::move(local)), network_(env), env_(std::move(env)) {}

  OpenResult Open(const std::string& name, std::uint32_t bitRate, char parity) override;
  void Close() override;
  bool IsOpen() const override { return active_ != nullptr && active_->IsOpen(); }
  std::size_t QueuedInput() override { return active_ ? active_->QueuedInput() : 0; }
  bool ReadByte(std::uint8_t& b) override { return active_ && active_->ReadByte(b); }
  bool Write(std::span<const std::uint8_t> bytes) override {
    return active_ && active_->Write(bytes);
  }
  bool WaitForInput(std::uint32_t timeoutMs) override {
    return active_ && active_->WaitForInput(timeoutMs);
  }
  void SetDtr(bool on) override {
    if (active_) active_->SetDtr(on);
  }
  void SetRts(bool on) override {
    if (active_) active_->SetRts(on);
  }
  bool Cts() override { return active_ && active_->Cts(); }
  std::vector<PortInfo> ListPorts() override;
  std::optional<AdapterLatency> Latency() const override {
    return active_ ? active_->Latency() : std::nullopt;
  }
  std::optional<OpenResult> ChangeSettings(std::uint32_t bitRate, char parity) override {
    return active_ ? active_->ChangeSettings(bitRate, parity) : std::nullopt;
  }
  void DiscardPendingInput() override {
    if (active_) active_->DiscardPendingInput();
  }
  bool FixedBitRate() const override { return active_ && active_->FixedBitRate(); }

 private:
  std::unique_ptr<SerialDevice> local_;
  NetworkSerialDevice network_;
  EnvLookup env_;
  SerialDevice* active_ = nullptr;
};

std::unique_ptr<SerialDevice> MakeSystemSerialDevice();

}  // namespace korvex::link
