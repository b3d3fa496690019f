// korvex-qfw as a user runs it: commands, verdicts, messages and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "support/e2e_support.h"

#ifdef KORVEX_QFW_PATH

namespace korvex::testing {
namespace {

// Result of one run of the tool. code holds the exit status, or -1 when the pipe could not be
// opened or the process did not end normally, so a test that expects 0, 1 or 2 fails in those
// cases.
struct ToolRun {
  int code;
  std::string output;  // stdout and stderr together
};

// Runs the tool through the shell with the arguments appended as given, so callers must quote each
// path themselves (see Q). Stderr is merged into the pipe, so messages from either stream land in
// output.
ToolRun Qfw(const std::string& arguments) {
  // The tool's path is single-quoted so that a build directory containing spaces still works.
  // "2>&1" comes after the arguments so it applies to the tool's own output.
  const std::string command = std::string("'") + KORVEX_QFW_PATH + "' " + arguments + " 2>&1";
  ToolRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  // Reading until fread returns 0 drains the whole pipe before pclose waits for the child.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.output.append(buffer.data(), n);
  // pclose yields a wait status, not an exit code. Only when WIFEXITED holds does WEXITSTATUS give
  // the 0..255 code; a run ended by a signal is reported as -1.
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class QfwTool : public ::testing::Test {
 protected:
  // Single-quotes a path so that it passes through the shell command Qfw builds as one argument.
  std::string Q(const std::string& path) { return "'" + path + "'"; }
  // Builds a path inside the fixture's temporary directory. gtest constructs a fresh fixture, and
  // so a fresh dir member, for every test.
  std::string File(const std::string& name) { return (dir.Path() / name).string(); }
  TempDir dir;
};

// Help must name every command and the main options, carry an "Exit codes" section, and mention
// 393212, the same length pack quotes when it refuses a program of another size.
TEST_F(QfwTool, HelpExplainsEveryCommandAndTheExitCodes) {
  const ToolRun run = Qfw("--help");
  EXPECT_EQ(run.code, 0);
  for (const char* part : {"info FILE", "verify FILE", "pack --program", "unpack FILE",
                           "sample-program", "--keep-header", "--force", "Exit codes", "393212"}) {
    EXPECT_TRUE(Contains(run.output, part)) << part;
  }
}

TEST_F(QfwTool, PacksAProgramThatInfoThenDescribes) {
  // The raw program comes from the tool's own sample-program command with seed 5. The ST image is
  // built in-process with kind B, the kind the expected "ST section: B" line shows for panel type
  // 5.
  ASSERT_EQ(Qfw("sample-program " + Q(File("raw.bin")) + " --seed 5").code, 0);
  WriteFileBytes(File("st.bin"), MakeStProgram(firmware::StSectionKind::kB, 5));
  const ToolRun pack =
      Qfw("pack --program " + Q(File("raw.bin")) + " --st " + Q(File("st.bin")) +
          " --type 5 --version 123 --date 20241105 --language DE --beta 2 -o " + Q(File("b.qfw")));
  ASSERT_EQ(pack.code, 0) << pack.output;
  const ToolRun info = Qfw("info " + Q(File("b.qfw")));
  EXPECT_EQ(info.code, 0) << info.output;
  // These lines tie pack's options to the header. Version 123, date 20241105 and beta 2 give the
  // version text 12320241105002 (version, date, then the beta as three digits), and language DE
  // shows as code 4.
  for (const char* part :
       {"Verdict:       accepted", "Description:   SOLANTA Large R-B v1.23 2024-11-05 BETA 002 DE",
        "Panel type:    5 (SOLANTA Large R-B), header code 132", "Version text:  12320241105002",
        "Language:      4 DE", "ST section:    B, 128512 bytes"}) {
    EXPECT_TRUE(Contains(info.output, part)) << part << "\n" << info.output;
  }
}

TEST_F(QfwTool, UnpackThenPackGivesTheSameFile) {
  const std::string original = File("orig.qfw");
  // The ST section is expected to equal MakeStProgram(kC, 11), so this file, built from arguments
  // 7 and 11, carries a kind C section from seed 11.
  WriteFileBytes(original, MakeValidQfw(7, 11));
  ASSERT_EQ(
      Qfw("unpack " + Q(original) + " --program " + Q(File("p.bin")) + " --st " + Q(File("s.bin")))
          .code,
      0);
  EXPECT_EQ(ReadFileBytes(File("p.bin")).size(), firmware::kProgramSize);
  EXPECT_EQ(ReadFileBytes(File("s.bin")), MakeStProgram(firmware::StSectionKind::kC, 11));
  // With --keep-header and --keep-st-checksum, pack takes the header from the unpacked data
  // instead of from --type/--version/--date. The result must then be byte-identical to the file
  // that was unpacked.
  const ToolRun pack = Qfw("pack --program " + Q(File("p.bin")) + " --st " + Q(File("s.bin")) +
                           " --keep-header --keep-st-checksum -o " + Q(File("again.qfw")));
  ASSERT_EQ(pack.code, 0) << pack.output;
  EXPECT_EQ(ReadFileBytes(File("again.qfw")), ReadFileBytes(original));
}

TEST_F(QfwTool, PackRefusesInconsistentInput) {
  // raw.bin is a full-length program for panel type 2. short.bin, at 1000 bytes, serves both as a
  // too-short program and as a wrongly sized ST program.
  WriteFileBytes(File("raw.bin"), MakeProgram(FieldsForPanelType(2)));
  WriteFileBytes(File("short.bin"), std::vector<std::uint8_t>(1000));
  WriteFileBytes(File("stA.bin"), MakeStProgram(firmware::StSectionKind::kA));
  const std::string raw = " --program " + Q(File("raw.bin"));
  const std::string out = " -o " + Q(File("x.qfw"));
  struct Case {
    std::string arguments;
    int code;
    const char* message;
  };
  // Exit 1 marks input that is readable but inconsistent: wrong ST size for the panel type, or
  // malformed version, date, type, signature or language. Exit 2 marks a usage error: a missing or
  // conflicting option, or an unreadable file. The first two cases show type 4 needs kind A (61440
  // bytes) and type 6 needs kind C (30208 bytes).
  const Case cases[] = {
      {raw + " --type 4 --version 124 --date 20250312" + out, 1,
       "panel type 4 (SOLANTA Large R-A) needs an ST program of 61440 bytes (kind A), but none"},
      {raw + " --st " + Q(File("stA.bin")) + " --type 6 --version 124 --date 20250312" + out, 1,
       "needs an ST program of 30208 bytes (kind C), but the ST program given has 61440"},
      {raw + " --type 2 --version 1.24 --date 20250312" + out, 1, "is not three digits"},
      {raw + " --type 2 --version 12 --date 20250312" + out, 1, "is not three digits"},
      {raw + " --type 2 --version 124 --date 2025-03-12" + out, 1, "is not eight digits"},
      {raw + " --type 9 --version 124 --date 20250312" + out, 1, "is not one of 0..8"},
      {raw + " --type 2 --version 124 --date 20250312 --signature ABC" + out, 1, "signature"},
      {raw + " --type 2 --version 124 --date 20250312 --language XX" + out, 1, "language"},
      {" --program " + Q(File("short.bin")) + " --type 2 --version 124 --date 20250312" + out, 1,
       "must have exactly 393212"},
      {raw + " --st " + Q(File("short.bin")) + " --type 4 --version 124 --date 20250312" + out, 1,
       "ST program has 1000 bytes"},
      {raw + " --type 2" + out, 2, "give --version"},
      {raw + " --keep-header --type 2" + out, 2, "drop --type"},
      {" --program " + Q(File("missing.bin")) + " --keep-header" + out, 2, "not a readable file"},
  };
  // Each case needs both the exact exit code and its message fragment, so a refusal for the wrong
  // reason still fails.
  for (const Case& c : cases) {
    const ToolRun run = Qfw("pack" + c.arguments);
    EXPECT_EQ(run.code, c.code) << c.arguments << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, c.message)) << c.message << "\n" << run.output;
  }
  // Every case names the same output x.qfw, so its absence shows that no refused pack left a file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(File("x.qfw")));
}

// Verify takes several files in one call and prints one verdict per file. An invalid or refused
// file gives exit 1, and an unopenable file raises the code to 2 even when other files are merely
// invalid.
TEST_F(QfwTool, VerdictsAndExitCodesForBadFiles) {
  std::vector<std::uint8_t> damaged = MakeValidQfw(2);
  // Flipping one bit at 0x40000 keeps the size but breaks the check values, which the verdict
  // below attributes to the program.
  damaged[0x40000] ^= 1;
  WriteFileBytes(File("damaged.qfw"), damaged);
  auto fields = FieldsForPanelType(2);
  // Version 125 makes a well-formed file whose version falls outside the accepted range, so its
  // verdict is "refused" rather than "invalid". kNone gives it no ST section, which the unpack
  // --st case below relies on.
  fields.version = "125";
  WriteFileBytes(File("newer.qfw"), MakeQfw(fields, firmware::StSectionKind::kNone));
  WriteFileBytes(File("empty.qfw"), {});

  ToolRun run = Qfw("verify " + Q(File("damaged.qfw")) + " " + Q(File("newer.qfw")) + " " +
                    Q(File("empty.qfw")));
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(Contains(run.output, "damaged.qfw: invalid: the program's check values differ"));
  EXPECT_TRUE(Contains(run.output, "newer.qfw: refused: version 1.25 is outside"));
  EXPECT_TRUE(Contains(run.output, "empty.qfw: invalid: the file size 0"));

  // A file that cannot be read at all is an input error: 2, as the help says.
  run = Qfw("verify " + Q(File("damaged.qfw")) + " " + Q(File("none.qfw")));
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(Contains(run.output, "none.qfw: cannot be opened"));
  // A missing path and a directory both count as unreadable for info, so both exit 2.
  for (const std::string& unreadable : {File("none.qfw"), dir.Path().string()}) {
    EXPECT_EQ(Qfw("info " + Q(unreadable)).code, 2) << unreadable;
  }

  // An invalid file makes info exit 1 without printing a description.
  run = Qfw("info " + Q(File("damaged.qfw")));
  EXPECT_EQ(run.code, 1);
  EXPECT_FALSE(Contains(run.output, "Description:"));

  // Unpack refuses an invalid file with code 1 and points to --force. With --force it still writes
  // a full-length program.
  run = Qfw("unpack " + Q(File("damaged.qfw")) + " --program " + Q(File("p.bin")));
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(Contains(run.output, "--force"));
  run = Qfw("unpack " + Q(File("damaged.qfw")) + " --program " + Q(File("p.bin")) + " --force");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(ReadFileBytes(File("p.bin")).size(), firmware::kProgramSize);
  run = Qfw("unpack " + Q(File("newer.qfw")) + " --st " + Q(File("s.bin")));
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(Contains(run.output, "has no ST section"));

  // An empty command line, an unknown command, an unknown option and an option missing its value
  // are all usage errors with code 2.
  EXPECT_EQ(Qfw("").code, 2);
  EXPECT_EQ(Qfw("frobnicate").code, 2);
  EXPECT_EQ(Qfw("info --bogus x").code, 2);
  EXPECT_EQ(Qfw("pack --program").code, 2);
}

// No output replaces one of the command's inputs, and no output is written through a link
// that stands at its name; a refused command leaves every file as it was.
TEST_F(QfwTool, OutputsNeverReplaceAnInputOrWriteThroughALink) {
  // A copy of the demo file is unpacked to get a program for the pack case. link.qfw then points
  // at the copy, so naming the link as an output must be recognised as naming the input.
  const std::string firmware = dir.Write("self.qfw", ReadFileBytes(kDemoNewFile));
  ASSERT_EQ(Qfw("unpack " + Q(firmware) + " --program " + Q(File("raw.bin"))).code, 0);
  const std::vector<std::uint8_t> raw = ReadFileBytes(File("raw.bin"));
  std::filesystem::create_symlink(firmware, File("link.qfw"));

  const std::string packHeader = " --type 2 --version 124 --date 20250312";
  struct Case {
    std::string arguments;
    std::string said;
  };
  // All five cases are usage errors with code 2: output equals the input, output reached through a
  // link to the input, one path named for both outputs, pack's output equals its program, and a
  // folder that does not exist.
  const Case cases[] = {
      {"unpack " + Q(firmware) + " --program " + Q(firmware), "is the input file"},
      {"unpack " + Q(firmware) + " --program " + Q(File("link.qfw")), "is the input file"},
      {"unpack " + Q(firmware) + " --program " + Q(File("a.bin")) + " --st " + Q(File("a.bin")),
       "named for two outputs"},
      {"pack --program " + Q(File("raw.bin")) + packHeader + " --output " + Q(File("raw.bin")),
       "is the input file"},
      {"unpack " + Q(firmware) + " --program " + Q(File("nowhere/raw.bin")), "does not exist"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Qfw(c.arguments);
    EXPECT_EQ(run.code, 2) << c.arguments << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, c.said)) << run.output;
  }
  // Both inputs keep their bytes, and a.bin never appears, so the duplicate-output check runs
  // before anything is written.
  EXPECT_EQ(ReadFileBytes(firmware), ReadFileBytes(kDemoNewFile));
  EXPECT_EQ(ReadFileBytes(File("raw.bin")), raw);
  EXPECT_FALSE(std::filesystem::exists(File("a.bin")));

  // A link at the output's name is replaced by the new file; its target stays.
  const std::string victim = dir.Write("victim.bin", {1, 2, 3});
  // sample.bin is a link to victim.bin. Writing the sample must replace the link with a regular
  // file and leave victim.bin's three bytes untouched.
  std::filesystem::create_symlink(victim, File("sample.bin"));
  ASSERT_EQ(Qfw("sample-program " + Q(File("sample.bin"))).code, 0);
  EXPECT_EQ(ReadFileBytes(victim), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::is_symlink(File("sample.bin")));
}

TEST_F(QfwTool, DemoScriptRemakesTheCommittedDemoFiles) {
  // Skipped unless the build uses the committed test key, since the committed demo files were made
  // with it.
  if (!BuildUsesCommittedTestKey()) GTEST_SKIP() << "demo files use the test key";
  const std::string script = std::string(KORVEX_SOURCE_DIR) + "/scripts/make_demo_firmware.sh";
  // The script finds the tool through the KORVEX_QFW variable and writes into the temporary
  // folder. Its output is discarded, and only its exit status is checked.
  const std::string command = "KORVEX_QFW='" + std::string(KORVEX_QFW_PATH) + "' '" + script +
                              "' " + Q(dir.Path().string()) + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Each file the script makes must match the committed copy byte for byte.
  for (const char* name : {"demo_type2_v123.qfw", "demo_type2_v124.qfw"}) {
    EXPECT_EQ(ReadFileBytes(File(name)),
              ReadFileBytes(std::string(KORVEX_SOURCE_DIR) + "/config/demo/" + name))
        << name;
  }
}

}  // namespace
}  // namespace korvex::testing

#endif  // KORVEX_QFW_PATH
