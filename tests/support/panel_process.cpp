#include "support/panel_process.h"

#ifndef _WIN32

#include <signal.h>

#include <algorithm>

namespace korvex::testing {

bool PanelProcess::Start(const std::vector<std::string>& options,
                         std::chrono::milliseconds timeout) {
  std::vector<std::string> argv{programPath_};
  argv.insert(argv.end(), options.begin(), options.end());
  if (!process_.Start(argv)) return false;
  // The panel names its port's path on a line of its own; a log written to the standard
  // output may come before it.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    const std::optional<std::string> line = process_.ReadLine(std::max(left, left.zero()));
    if (!line) return false;
    if (line->rfind("/dev/", 0) == 0) {
      portPath_ = *line;
      return true;
    }
  }
}

ProcessResult PanelProcess::Stop(std::chrono::milliseconds timeout) {
  if (!process_.Running()) return process_.Wait(std::chrono::milliseconds(0));
  process_.Signal(SIGTERM);
  return process_.Wait(timeout);
}

}  // namespace korvex::testing

#endif  // _WIN32
