// Serial ports on the network: "rfc2217://HOST:PORT" (a telnet server with the
// COM-PORT-OPTION, which carries bit rates, DTR/RTS and CTS across) and "tcp://HOST:PORT"
// (the line's bytes as they are; the server's line keeps its own settings). HOST is a name,
// an IPv4 address or an IPv6 address in brackets. Such a name is accepted wherever a device
// path is, and a KORVEX_COM<n> variable may hold one, which also lists it among the ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/port_names.h"
#include "link/serial_device.h"
#include "shell/command_line.h"

namespace korvex::link {

enum class NetworkProtocol { kRfc2217, kRawTcp };

struct NetworkAddress {
  NetworkProtocol protocol = NetworkProtocol::kRfc2217;
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = 0;
};

// True for a name that begins with one of the two schemes (whether or not the rest is
// valid): such a name is never a device path.
bool IsNetworkPortName(std::string_view name);

// The address in a network port name; nullopt when the name is not one or is malformed
// (no host, no port, a port outside 1..65535, an IPv6 address without brackets).
std::optional<NetworkAddress> ParseNetworkPortName(std::string_view name);

// The network ports named by KORVEX_COM<n> variables, described by the variable's name.
std::vector<PortInfo> ListNetworkPorts(const EnvLookup& env);

// What a network port resolves to: for "COM<n>" the value of KORVEX_COM<n> when that is a
// network port name, otherwise `name` itself.
std::string ResolveNetworkPortName(const std::string& name, const EnvLookup& env);

}  // namespace korvex::link
