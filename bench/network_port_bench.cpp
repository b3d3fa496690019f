// The cost of a network serial server: the same paced Program run (korvex-panel --realistic,
// bytes at the real bit rate, the chip's own times) once on the panel's pseudo-terminal and
// once through ser2net on the loopback as rfc2217:// (configured as the README says:
// tcp(nodelay), chardelay off), alternately, and once more through ser2net with its defaults. Each
// run is timed by the panel's own log, from the first request it hears to the restart request,
// which leaves out process starts and the fixed restart wait. It prints both times and the ratio,
// and what a network round trip of N ms adds to such a run (each exchange crosses the network
// twice).
//
// Run it by hand (four runs of about a minute each); it is never part of the tests:
//   build/<dir>/bench/network_port_bench [pairs]
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#if defined(KORVEX_CLI_PATH) && defined(KORVEX_PANEL_PATH)

#include "support/e2e_support.h"
#include "support/ser2net_server.h"

namespace {

using namespace korvex::testing;
using namespace std::chrono_literals;

struct RunTime {
  double seconds = -1;
  int requests = 0;
};

// Seconds from the first request to the restart request in a panel log ("[  12.345] #7 ...").
RunTime TimeFromLog(const std::string& log) {
  RunTime time;
  double first = -1;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("] #") == std::string::npos) continue;
    const double at = std::stod(line.substr(line.find('[') + 1));
    if (first < 0) first = at;
    ++time.requests;
    if (line.find(" restart") != std::string::npos) {
      time.seconds = at - first;
      break;
    }
  }
  return time;
}

enum class Route { kPseudoTerminal, kServer, kServerDefaults };

RunTime OneRun(Route route) {
  const bool throughServer = route != Route::kPseudoTerminal;
  CliPanelRun bench(KORVEX_CLI_PATH, KORVEX_PANEL_PATH, 300s);
  if (!bench.StartPanel({"--realistic", "--panel-type", "2", "--program", "qfw:" + kDemoOldFile})) {
    std::fprintf(stderr, "korvex-panel did not start\n");
    return {};
  }
  Ser2netServer server;
  std::string port = bench.PortPath();
  if (throughServer) {
    if (!server.Start(bench.Dir().Path(), bench.PortPath(), true,
                      route != Route::kServerDefaults)) {
      std::fprintf(stderr, "ser2net did not start: %s\n", server.Output().c_str());
      return {};
    }
    port = server.PortName();
  }
  const ProcessResult run = bench.Cli({kDemoNewFile, port});
  server.Stop();
  bench.StopPanel();
  if (run.exitCode != 6) {
    std::fprintf(stderr, "the run ended with %d:\n%s\n", run.exitCode, run.output.c_str());
    return {};
  }
  return TimeFromLog(bench.LogText());
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 2;
  double pty = 0;
  double net = 0;
  int requests = 0;
  for (int i = 0; i < pairs; ++i) {
    const RunTime direct = OneRun(Route::kPseudoTerminal);
    const RunTime served = OneRun(Route::kServer);
    if (direct.seconds < 0 || served.seconds < 0) return 1;
    std::printf("pair %d: pseudo-terminal %.2f s, through ser2net %.2f s (%d requests)\n", i + 1,
                direct.seconds, served.seconds, served.requests);
    std::fflush(stdout);
    pty += direct.seconds;
    net += served.seconds;
    requests = served.requests;
  }
  pty /= pairs;
  net /= pairs;
  std::printf("mean: pseudo-terminal %.2f s, through ser2net %.2f s: %+.1f %%\n", pty, net,
              (net / pty - 1) * 100);
  // ser2net's defaults: Nagle's delay on its socket, and a wait after each byte from the
  // line for more before passing them on.
  const RunTime delayed = OneRun(Route::kServerDefaults);
  if (delayed.seconds < 0) return 1;
  std::printf("through ser2net with its default settings: %.2f s: %+.1f %%\n", delayed.seconds,
              (delayed.seconds / pty - 1) * 100);
  // Each request and its reply cross the network once each way: one round trip apiece.
  std::printf("a network round trip of N ms adds about %d x N ms = %.1f s per 10 ms\n", requests,
              requests * 0.010);
  return 0;
}

#else
int main() {
  std::puts("built without korvex-cli and korvex-panel");
  return 0;
}
#endif
