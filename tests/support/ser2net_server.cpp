#ifndef _WIN32

#include "support/ser2net_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvex::testing {

namespace {

// Whether the kernel lists a socket listening on 127.0.0.1:port (/proc/net/tcp, state 0A),
// found without connecting: a connection would make the server open the device.
bool Listening(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  char wanted[32];
  std::snprintf(wanted, sizeof(wanted), "0100007F:%04X", port);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

// Where the Debian package puts the program (the child is started without a PATH search).
std::string Ser2netProgram() {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    const std::filesystem::path program = std::filesystem::path(dir) / "ser2net";
    if (access(program.c_str(), X_OK) == 0) return program.string();
  }
  return "/usr/sbin/ser2net";
}

}  // namespace

std::uint16_t FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t size = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

bool Ser2netServer::Start(const std::filesystem::path& dir, const std::string& device, bool rfc2217,
                          bool tuned) {
  port_ = FreeLoopbackPort();
  const std::string port = std::to_string(port_);
  portName_ = (rfc2217 ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:") + port;
  const std::filesystem::path config = dir / ("ser2net-" + port + ".yaml");
  {
    std::ofstream out(config);
    out << "connection: &panel\n"
        << "  accepter: " << (rfc2217 ? "telnet(rfc2217)," : "")
        << (tuned ? "tcp(nodelay)," : "tcp,") << "127.0.0.1," << port << "\n"
        << "  connector: serialdev," << device << ",9600n81,local\n";
    if (tuned) out << "  options:\n    chardelay: false\n";
  }
  // -n: in the foreground; -u: no UUCP lock files; its own pid file.
  if (!process_.Start({Ser2netProgram(), "-n", "-u", "-c", config.string(), "-P",
                       (dir / ("ser2net-" + port + ".pid")).string()})) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Listening(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Ser2netServer::Stop() {
  if (!process_.Running()) return;
  process_.Signal(SIGTERM);
  process_.Wait(std::chrono::seconds(10));
}

}  // namespace korvex::testing

#endif  // _WIN32
