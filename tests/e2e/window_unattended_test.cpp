// The window program's unattended form (korvex FILE PORT) as a fixture runs it: it must end
// by itself with its exit code. The program's own explanation of a port that cannot be opened
// goes to the error output instead of a box, and --timeout closes a box that the run shows
// (a missing file's), so the program ends with that box's code.
#include <gtest/gtest.h>

#if defined(KORVEX_WINDOW_PATH)

#include <chrono>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace korvex::testing {
namespace {

using namespace std::chrono_literals;

// Far longer than either run needs; a program that waits for a box is killed at this limit
// and fails the test.
constexpr auto kHangLimit = 60s;
const Environment kOffscreen{{"QT_QPA_PLATFORM", "offscreen"}};

TEST(WindowUnattended, EndsWithItsCodeWhenNobodyAnswers) {
  const TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string said;  // on the error output, or empty
  };
  const Case cases[] = {
      // The port failure is explained on the error output; no box waits.
      {{kDemoNewFile, "/dev/null"}, 2, "korvex: "},
      // The missing file's box stays, but closes when the time limit runs out.
      {{(dir.Path() / "missing.qfw").string(), "/dev/null", "--timeout", "1"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{KORVEX_WINDOW_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult run = RunProcess(argv, kOffscreen, kHangLimit);
    EXPECT_FALSE(run.timedOut) << c.args.front() << " waited for a box";
    EXPECT_EQ(run.exitCode, c.code) << run.output;
    EXPECT_TRUE(Contains(run.output, c.said)) << run.output;
  }
}

}  // namespace
}  // namespace korvex::testing

#endif
