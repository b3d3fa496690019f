/*
 * Parses and looks up serial ports on the network. A name is split into its scheme, its host
 * (bracketed or not) and a decimal port. The environment variables formed from kComPortEnvPrefix
 * and a number are scanned for names that parse, to list them. A COM<n> name is replaced by its
 * variable's value when that value carries a network scheme. Listing keeps only values that fully
 * parse, while resolving checks the scheme prefix alone.
 */
#include "link/network_port.h"

#include <algorithm>

namespace korvex::link {

bool IsNetworkPortName(std::string_view name) {
  return shell::IsNetworkPortParameter(name);
}

std::optional<NetworkAddress> ParseNetworkPortName(std::string_view name) {
  NetworkAddress address;
  if (name.starts_with(shell::kRfc2217PortScheme)) {
    address.protocol = NetworkProtocol::kRfc2217;
    name.remove_prefix(shell::kRfc2217PortScheme.size());
  } else if (name.starts_with(shell::kRawTcpPortScheme)) {
    address.protocol = NetworkProtocol::kRawTcp;
    name.remove_prefix(shell::kRawTcpPortScheme.size());
  } else {
    return std::nullopt;
  }
  std::string_view portText;
  // A bracketed host must be followed directly by ':'. For "[::1]:4000" the ']' is at 4, the host
  // is "::1" and the port text is "4000".
  if (name.starts_with('[')) {
    const std::size_t close = name.find(']');
    if (close == std::string_view::npos || close + 1 >= name.size() || name[close + 1] != ':') {
      return std::nullopt;
    }
    address.host = std::string(name.substr(1, close - 1));
    portText = name.substr(close + 2);
  } else {
    // Without brackets the last colon splits the name: "panel:4000" gives host "panel" and port
    // "4000".
    const std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    address.host = std::string(name.substr(0, colon));
    // A bare IPv6 address would leave colons in the host.
    if (address.host.find(':') != std::string::npos) return std::nullopt;
    portText = name.substr(colon + 1);
  }
  // At most five digits, so the sum below stays far inside 32 bits before the range check.
  if (address.host.empty() || portText.empty() || portText.size() > 5) return std::nullopt;
  if (address.host.find_first_of("/ ") != std::string::npos) return std::nullopt;
  std::uint32_t port = 0;
  for (const char c : portText) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // "0" and values such as "70000" are rejected here.
  if (port == 0 || port > 65535) return std::nullopt;
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

std::vector<PortInfo> ListNetworkPorts(const EnvLookup& env) {
  std::vector<PortInfo> ports;
  if (!env) return ports;
  // A value held by several variables is listed once, under the first variable that holds it.
  for (int n = 1; n <= kMaxComNumber; ++n) {
    const std::string variable = std::string(kComPortEnvPrefix) + std::to_string(n);
    const std::optional<std::string> value = env(variable);
    if (!value || !ParseNetworkPortName(*value)) continue;
    const bool listed = std::any_of(ports.begin(), ports.end(),
                                    [&](const PortInfo& port) { return port.name == *value; });
    if (!listed) ports.push_back({*value, variable});
  }
  return ports;
}

std::string ResolveNetworkPortName(const std::string& name, const EnvLookup& env) {
  // A value with a scheme is returned even if it is malformed, so a later parse of the resolved
  // name rejects it instead of falling back to the COM name.
  if (const std::optional<int> n = ComNumberOfName(name); n && env) {
    const std::optional<std::string> value =
        env(std::string(kComPortEnvPrefix) + std::to_string(*n));
    if (value && IsNetworkPortName(*value)) return *value;
  }
  return name;
}

}  // namespace korvex::link
