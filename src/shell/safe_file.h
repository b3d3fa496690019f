// Writing a file the user owns without ever losing it. Every file the programs write (reports,
// read-outs, korvex-qfw outputs) goes through WriteFileReplacing: the bytes go to a temporary
// file created exclusively in the target's folder (so a link planted at some name is never
// followed), reach the disk, and only then replace the target by a rename. Whatever fails,
// the old file stays whole and no partial file is left behind. A target that is one of the
// operation's inputs is refused before anything is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace korvex::shell {

// True when both names lead to the same existing file (links and "." followed).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes `bytes` as the whole new content of `target`. False with `error` set (the name and
// the system's reason, for the user) when the target is one of `inputs`, when its folder is
// missing or cannot be written, or when the disk refuses the bytes.
bool WriteFileReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                        std::string& error, std::span<const std::filesystem::path> inputs = {});
bool WriteFileReplacing(const std::filesystem::path& target, std::string_view text,
                        std::string& error, std::span<const std::filesystem::path> inputs = {});

// Proves, before any long work, that WriteFileReplacing could write `target`: it is no
// folder and none of `inputs`, and a temporary file can be created (and is removed again) in
// its folder. False with `error` set otherwise.
bool CheckFileTarget(const std::filesystem::path& target, std::string& error,
                     std::span<const std::filesystem::path> inputs = {});

// Proves that files can be created in `folder`, creating it (and its parents) when missing.
bool PrepareWritableFolder(const std::filesystem::path& folder, std::string& error);

}  // namespace korvex::shell
