#include "link/network_port.h"

#include <gtest/gtest.h>

#include <map>

#include "shell/command_line.h"

namespace korvex::link {
namespace {

TEST(NetworkPortName, ParsesBothSchemesWithNamesAndAddresses) {
  struct Case {
    const char* name;
    NetworkProtocol protocol;
    const char* host;
    std::uint16_t port;
  };
  for (const Case& c :
       {Case{"rfc2217://rig-7.example:4001", NetworkProtocol::kRfc2217, "rig-7.example", 4001},
        Case{"tcp://192.168.1.20:2000", NetworkProtocol::kRawTcp, "192.168.1.20", 2000},
        Case{"rfc2217://[::1]:65535", NetworkProtocol::kRfc2217, "::1", 65535},
        Case{"tcp://[fe80::1%eth0]:1", NetworkProtocol::kRawTcp, "fe80::1%eth0", 1}}) {
    // Bracketed IPv6 hosts come back without their brackets, zone suffix kept, and both ends of
    // the port range 1 to 65535 are accepted.
    const std::optional<NetworkAddress> address = ParseNetworkPortName(c.name);
    ASSERT_TRUE(address.has_value()) << c.name;
    EXPECT_EQ(address->protocol, c.protocol) << c.name;
    EXPECT_EQ(address->host, c.host) << c.name;
    EXPECT_EQ(address->port, c.port) << c.name;
  }
  // Rejected, in order: no port, empty host, port 0, port above 65535, a non-digit port, IPv6
  // without brackets, no colon after the bracket, a slash in the host, an unknown scheme, and
  // plain device names.
  for (const char* bad : {"rfc2217://host", "rfc2217://:4001", "tcp://host:0", "tcp://host:65536",
                          "tcp://host:40x1", "rfc2217://::1:4001", "rfc2217://[::1]4001",
                          "tcp://a/b:1", "telnet://host:23", "/dev/ttyUSB0", "COM3"}) {
    EXPECT_FALSE(ParseNetworkPortName(bad).has_value()) << bad;
  }
}

TEST(NetworkPortName, IsAPortParameterOnEverySystemAndAComNumberMayStandForIt) {
  // Accepted where a device path is not (the Windows form of the command line) too.
  for (const bool acceptDevicePath : {false, true}) {
    EXPECT_EQ(shell::PortNameFromParameter("rfc2217://10.0.0.5:4001", acceptDevicePath),
              "rfc2217://10.0.0.5:4001");
    EXPECT_EQ(shell::PortNameFromParameter("tcp://rig:2000", acceptDevicePath), "tcp://rig:2000");
  }
  // COM4 holds a device path and COM20 a name without a port, so neither counts as an address;
  // COM12 repeats COM3's address.
  const std::map<std::string, std::string> vars{{"KORVEX_COM3", "rfc2217://rig:4001"},
                                                {"KORVEX_COM4", "/dev/pts/7"},
                                                {"KORVEX_COM9", "tcp://[::1]:2000"},
                                                {"KORVEX_COM12", "rfc2217://rig:4001"},
                                                {"KORVEX_COM20", "tcp://broken"}};
  // Answers only from vars, so the results never depend on the real process environment.
  const EnvLookup env = [&](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(ResolveNetworkPortName("COM3", env), "rfc2217://rig:4001");
  EXPECT_EQ(ResolveNetworkPortName("COM4", env), "COM4") << "a local device is not ours";
  EXPECT_EQ(ResolveNetworkPortName("COM5", env), "COM5");
  // The port list shows each well-formed address once, described by its variable.
  const std::vector<PortInfo> ports = ListNetworkPorts(env);
  // Two entries: COM3's address, with COM12's copy dropped, and COM9's; COM4 and COM20 are left
  // out.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].name, "rfc2217://rig:4001");
  EXPECT_EQ(ports[0].description, "KORVEX_COM3");
  EXPECT_EQ(ports[1].name, "tcp://[::1]:2000");
  EXPECT_EQ(ports[1].description, "KORVEX_COM9");
}

}  // namespace
}  // namespace korvex::link
