// --version and the window's --help as a user meets them: every program names itself, the
// version and the day it was built, and ends with 0 without doing anything else.
#include <gtest/gtest.h>

#if defined(KORVEX_CLI_PATH) && defined(KORVEX_PANEL_PATH) && defined(KORVEX_QFW_PATH)

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "korvex/version.h"
#include "support/e2e_support.h"

namespace korvex::testing {
namespace {

using namespace std::chrono_literals;

// Each program answers at once; a program that started serving or running instead is killed
// after this and fails.
constexpr auto kAnswerLimit = 20s;

ProcessResult Answer(std::vector<std::string> argv, const Environment& env = {}) {
  return RunProcess(argv, env, kAnswerLimit);
}

// The one line of --version: "NAME (KORVEX) 1.24 2025-03-12 SK, built YYYY-MM-DD".
void ExpectVersionLine(const std::string& program, const ProcessResult& result) {
  EXPECT_EQ(result.exitCode, 0) << program << ": " << result.output;
  EXPECT_FALSE(result.timedOut) << program;
  const std::regex line(program +
                        R"( \(KORVEX\) )" KORVEX_VERSION_TEXT " " KORVEX_RELEASE_DATE_TEXT
                        R"( SK, built ((20[0-9]{2})-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01]))\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(result.output, match, line)) << program << ": " << result.output;
  // Built no earlier than the version was released.
  EXPECT_GE(match[1].str(), KORVEX_RELEASE_DATE_TEXT) << program;
}

TEST(ProgramVersion, EveryProgramNamesItselfItsVersionAndBuildDateAndEndsWithZero) {
  ExpectVersionLine("korvex-cli", Answer({KORVEX_CLI_PATH, "--version"}));
  ExpectVersionLine("korvex-qfw", Answer({KORVEX_QFW_PATH, "--version"}));
  ExpectVersionLine("korvex-panel", Answer({KORVEX_PANEL_PATH, "--version"}));
#ifdef KORVEX_WINDOW_PATH
  // No window and no display are needed: a platform that does not exist would end the
  // program with an error the moment it made its application.
  ExpectVersionLine("korvex", Answer({KORVEX_WINDOW_PATH, "--version"},
                                     {{"QT_QPA_PLATFORM", "no-such-platform"}}));
#endif
}

TEST(ProgramVersion, StandsAnywhereAndNothingElseIsDone) {
  // A Program run's line with --version among it runs nothing: no file check, no port.
  const ProcessResult cli =
      Answer({KORVEX_CLI_PATH, "missing.qfw", "7", "--no-fast-rs", "--version"});
  ExpectVersionLine("korvex-cli", cli);
  // A panel asked for its version serves no port.
  ExpectVersionLine("korvex-panel", Answer({KORVEX_PANEL_PATH, "--panel-type", "2", "--version"}));
  // korvex-qfw: anywhere but after "pack", where --version is the packed file's version.
  ExpectVersionLine("korvex-qfw", Answer({KORVEX_QFW_PATH, "info", "missing.qfw", "--version"}));
  const ProcessResult pack = Answer({KORVEX_QFW_PATH, "pack", "--version"});
  EXPECT_EQ(pack.exitCode, 2) << pack.output;
  EXPECT_TRUE(Contains(pack.output, "--version needs a value")) << pack.output;
}

#ifdef KORVEX_WINDOW_PATH
TEST(WindowHelp, ShowsTheCommandLineWithoutAWindowInsteadOfLookingForAFile) {
  for (const char* ask : {"--help", "-h"}) {
    const ProcessResult help =
        Answer({KORVEX_WINDOW_PATH, ask}, {{"QT_QPA_PLATFORM", "no-such-platform"}});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    for (const char* part : {"korvex FILE PORT [hasla komunikacji]", "korvex --version",
                             "--report FILE", "Exit codes"}) {
      EXPECT_TRUE(Contains(help.output, part)) << ask << ": " << part << "\n" << help.output;
    }
    EXPECT_FALSE(Contains(help.output, "does not exist")) << help.output;
  }
}
#endif

}  // namespace
}  // namespace korvex::testing

#endif
