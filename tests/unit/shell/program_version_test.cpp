/*
 * These tests check the one-line version text and the detection of a version request among the
 * command's parameters. With a build date, the line ends in ", built" and that date; with an empty
 * one, it ends at "SK". AsksForVersion sees only the parameters left after TakeRunOptions, so
 * "--version" taken as an option's value does not count.
 */
#include "shell/program_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvex/version.h"
#include "shell/run_options.h"

namespace korvex::shell {
namespace {

using Args = std::vector<std::string>;

TEST(VersionLine, NamesTheProgramTheVersionItsReleaseDateAndTheBuildDate) {
  EXPECT_EQ(VersionLine("korvex-cli", "2026-01-02"),
            "korvex-cli (KORVEX) " KORVEX_VERSION_TEXT " " KORVEX_RELEASE_DATE_TEXT
            " SK, built 2026-01-02");
  EXPECT_EQ(VersionLine("korvex.exe", ""),
            "korvex.exe (KORVEX) " KORVEX_VERSION_TEXT " " KORVEX_RELEASE_DATE_TEXT " SK");
}

// Only an exact "--version" asks: "--versions" and "-v" do not.
TEST(AsksForVersion, AnywhereAmongTheParametersButNotAsAnOptionsValue) {
  const struct {
    Args args;
    bool asks;
  } cases[] = {
      {{"--version"}, true},
      {{"fw.qfw", "7", "--version"}, true},
      {{"--no-fast-rs", "--version", "fw.qfw"}, true},
      {{"fw.qfw", "7"}, false},
      {{"--versions"}, false},
      {{"-v"}, false},
      {{}, false},
      // The value of a run option is the option's, even when it reads "--version".
      {{"fw.qfw", "7", "--report", "--version"}, false},
      {{"--backup=--version", "fw.qfw", "7"}, false},
  };
  for (const auto& c : cases) {
    // Run options are split off first, as the program does, before the request is looked for.
    const OptionSplit split = TakeRunOptions(c.args);
    EXPECT_EQ(AsksForVersion(split.params), c.asks) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace korvex::shell
