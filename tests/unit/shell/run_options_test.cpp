/*
 * These tests check TakeRunOptions, which pulls run options from anywhere in the argument list and
 * keeps the remaining parameters in order. An option takes its value from the next argument or
 * after "=", while --no-fast-rs is a flag with no value. Failures come back as a message in
 * OptionSplit::error. RunOptionsHelp must name every option.
 */
#include "shell/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex::shell {
namespace {

using Args = std::vector<std::string>;

TEST(TakeRunOptions, TakesOptionsFromAnywhereAndKeepsTheOtherParametersInOrder) {
  // "--report r.json" and "--backup /tmp/b" take the next argument as their value. "--timeout=20"
  // and "--verify=readback" carry it inline.
  const OptionSplit split =
      TakeRunOptions(Args{"--report", "r.json", "fw.qfw", "--no-fast-rs", "7", "--timeout=20",
                          "hasla", "--verify=readback", "komunikacji", "--backup", "/tmp/b"});
  ASSERT_EQ(split.error, "");
  EXPECT_EQ(split.params, (Args{"fw.qfw", "7", "hasla", "komunikacji"}));
  EXPECT_EQ(split.options.reportFile, "r.json");
  EXPECT_EQ(split.options.timeoutSeconds, 20u);
  EXPECT_EQ(split.options.verify, VerifyMode::kReadBack);
  EXPECT_EQ(split.options.backupDir, "/tmp/b");
  // fastRs is true by default; the flag turns it off.
  EXPECT_FALSE(split.options.fastRs);  // a flag: the "7" after it stays a parameter
}

TEST(TakeRunOptions, WithoutOptionsTheParametersAndDefaultsStand) {
  // "--help", "--version" and "--" are not run options, so all pass through unchanged as
  // parameters. "--" does not end option taking.
  const OptionSplit split =
      TakeRunOptions(Args{"fw.qfw", "7", "FSK=0xSKIP", "--help", "--version", "--"});
  EXPECT_EQ(split.error, "");
  EXPECT_EQ(split.params, (Args{"fw.qfw", "7", "FSK=0xSKIP", "--help", "--version", "--"}));
  EXPECT_EQ(split.options.verify, VerifyMode::kBlockChecks);
  EXPECT_EQ(split.options.reportFile, "");
  EXPECT_FALSE(split.options.timeoutSeconds.has_value());
  EXPECT_TRUE(split.options.fastRs);
}

// "--report" with nothing after it and "--report=" give different messages. Names must match
// exactly: "--fast" and "--no-fast" are unknown, not prefixes.
TEST(TakeRunOptions, RefusesUnknownOptionsMissingAndBadValues) {
  const struct {
    Args args;
    std::string error;
  } cases[] = {
      {{"fw.qfw", "--fast"}, "unknown option --fast"},
      {{"fw.qfw", "--report"}, "--report needs a value"},
      {{"--report="}, "--report needs a file name"},
      {{"--timeout", "0"}, "--timeout takes a whole number of seconds, at least 1"},
      {{"--timeout", "2x"}, "--timeout takes a whole number of seconds, at least 1"},
      {{"--timeout", "-5"}, "--timeout takes a whole number of seconds, at least 1"},
      {{"--verify"}, "--verify needs a value"},
      {{"--verify=twice"}, "--verify takes \"readback\" or \"blockcheck\""},
      {{"--no-fast-rs=yes"}, "--no-fast-rs takes no value"},
      {{"--no-fast-rs="}, "--no-fast-rs takes no value"},
      {{"--no-fast"}, "unknown option --no-fast"},
  };
  for (const auto& c : cases) {
    // Every case has at least one argument, so back() is safe to use as the failure label.
    EXPECT_EQ(TakeRunOptions(c.args).error, c.error) << c.args.back();
  }
}

TEST(RunOptionsHelp, NamesEveryOption) {
  const std::string help = RunOptionsHelp();
  for (const char* name : {"--verify=readback", "--report FILE", "--timeout SECONDS",
                           "--backup DIR", "--no-fast-rs"}) {
    // The help text must show each option with its value placeholder.
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace korvex::shell
