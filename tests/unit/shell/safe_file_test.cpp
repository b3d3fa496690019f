#include "shell/safe_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/firmware_files.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace korvex::shell {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;

const std::vector<std::uint8_t> kOld{'o', 'l', 'd'};
const std::vector<std::uint8_t> kNew{'n', 'e', 'w', '!'};

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SafeFileTest, ReplacesTheWholeFileAndLeavesNoTemporaryBehind) {
  const TempDir dir;
  const std::string target = dir.Write("out.bin", kOld);
  std::string error;
  ASSERT_TRUE(WriteFileReplacing(target, kNew, error)) << error;
  EXPECT_EQ(ReadFileBytes(target), kNew);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.bin"});

  ASSERT_TRUE(WriteFileReplacing(dir.Path() / "fresh.json", std::string_view("{}"), error));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"fresh.json", "out.bin"}));
}

// An output that is one of the inputs, under any of the names that lead to it, is refused and
// the input stays as it was.
TEST(SafeFileTest, RefusesAnOutputThatIsAnInput) {
  const TempDir dir;
  const std::string input = dir.Write("firmware.qfw", kOld);
  std::vector<fs::path> sameFile{input, dir.Path() / "." / "firmware.qfw"};
#ifndef _WIN32
  fs::create_symlink(input, dir.Path() / "link.qfw");
  fs::create_hard_link(input, dir.Path() / "hard.qfw");
  sameFile.push_back(dir.Path() / "link.qfw");
  sameFile.push_back(dir.Path() / "hard.qfw");
#endif
  const std::vector<fs::path> inputs{input};
  for (const fs::path& output : sameFile) {
    std::string error;
    EXPECT_FALSE(WriteFileReplacing(output, kNew, error, inputs)) << output;
    EXPECT_NE(error.find("is the input file"), std::string::npos) << error;
    EXPECT_FALSE(CheckFileTarget(output, error, inputs)) << output;
    EXPECT_EQ(ReadFileBytes(input), kOld);
  }
}

TEST(SafeFileTest, RefusesAFolderOrAMissingFolderAndChangesNothing) {
  const TempDir dir;
  fs::create_directory(dir.Path() / "sub");
  std::string error;
  EXPECT_FALSE(WriteFileReplacing(dir.Path() / "sub", kNew, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  EXPECT_FALSE(CheckFileTarget(dir.Path() / "sub", error));

  const fs::path inMissing = dir.Path() / "missing" / "report.json";
  EXPECT_FALSE(CheckFileTarget(inMissing, error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  EXPECT_FALSE(WriteFileReplacing(inMissing, kNew, error));
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));

  ASSERT_TRUE(CheckFileTarget(dir.Path() / "report.json", error)) << error;
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"sub"});  // the probe is gone
}

TEST(SafeFileTest, PreparesAFolderOnlyWhereFilesCanBeCreated) {
  const TempDir dir;
  std::string error;
  ASSERT_TRUE(PrepareWritableFolder(dir.Path() / "a" / "b", error)) << error;
  EXPECT_TRUE(fs::is_directory(dir.Path() / "a" / "b"));
  EXPECT_TRUE(Names(dir.Path() / "a" / "b").empty());

  const std::string file = dir.Write("plain", kOld);
  EXPECT_FALSE(PrepareWritableFolder(file, error));
  EXPECT_NE(error.find("cannot create the folder"), std::string::npos) << error;
}

#ifndef _WIN32
// A link that stands at the output's name is replaced; the file it points at is not written.
TEST(SafeFileTest, ReplacesALinkAtTheOutputNameInsteadOfWritingThroughIt) {
  const TempDir dir;
  const std::string victim = dir.Write("victim", kOld);
  fs::create_symlink(victim, dir.Path() / "out.bin");
  std::string error;
  ASSERT_TRUE(WriteFileReplacing(dir.Path() / "out.bin", kNew, error)) << error;
  EXPECT_EQ(ReadFileBytes(victim), kOld);
  EXPECT_FALSE(fs::is_symlink(dir.Path() / "out.bin"));
  EXPECT_EQ(ReadFileBytes((dir.Path() / "out.bin").string()), kNew);
}

// A disk that fills up half way: the write fails with the system's reason, the old file stays
// whole and no partial file is left. The file size limit stands in for a full disk; it is set
// in a child process so that this test process keeps its own limits.
void WriteWithLittleRoomLeft(const std::string& target) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 1024;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const std::vector<std::uint8_t> big(64 * 1024, 0xA5);
  std::string error;
  const bool written = WriteFileReplacing(target, big, error);
  std::exit(!written && error.find("cannot write") != std::string::npos ? 0 : 1);
}

TEST(SafeFileTest, AFullDiskKeepsTheOldFile) {
  const TempDir dir;
  const std::string target = dir.Write("flash.bin", kOld);
  EXPECT_EXIT(WriteWithLittleRoomLeft(target), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFileBytes(target), kOld);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"flash.bin"});
}
#endif

}  // namespace
}  // namespace korvex::shell
