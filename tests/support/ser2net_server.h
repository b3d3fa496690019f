// A real network serial server for end-to-end tests: ser2net serving one device (a
// korvex-panel pseudo-terminal) on a free loopback port, with a configuration file of its
// own, started and stopped by the test.
#pragma once

#ifndef _WIN32

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/child_process.h"

namespace korvex::testing {

// A TCP port on 127.0.0.1 that nothing listens on just now.
std::uint16_t FreeLoopbackPort();

class Ser2netServer {
 public:
  Ser2netServer() = default;
  ~Ser2netServer() { Stop(); }

  // Serves `device` at 9600 8N1 as a telnet port with serial port control (`rfc2217`) or a
  // raw TCP port, writing its configuration into `dir`; waits until it listens. False (with
  // the reason in Output()) when it does not. `tuned` serves as the README's configurations
  // do: small writes go out at once (tcp(nodelay)) and the line's bytes are passed on without
  // waiting for more (chardelay: false); otherwise ser2net's defaults apply.
  bool Start(const std::filesystem::path& dir, const std::string& device, bool rfc2217,
             bool tuned = true);
  void Stop();
  // The port's name as korvex-cli takes it: rfc2217://127.0.0.1:N or tcp://127.0.0.1:N.
  const std::string& PortName() const { return portName_; }
  std::uint16_t Port() const { return port_; }
  const std::string& Output() const { return process_.Output(); }

 private:
  ChildProcess process_;
  std::uint16_t port_ = 0;
  std::string portName_;
};

}  // namespace korvex::testing

#endif  // _WIN32
