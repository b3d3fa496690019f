// What every program answers to --version: its own name, the product's version and release
// date, and the day the program was built. The build date is kept out of the core
// libraries (a generated header that only the programs' main files include), so that a new
// day rebuilds four small files and nothing else.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace korvex::shell {

// "korvex-cli (KORVEX) 1.24 2025-03-12 SK, built 2026-12-13".
std::string VersionLine(std::string_view program, std::string_view buildDate);

// True when the parameters ask for the version: "--version" standing anywhere among them.
// Give the parameters with the run options taken out, so that an option's value (a report
// file named "--version") is not read as the request.
bool AsksForVersion(std::span<const std::string> params);

}  // namespace korvex::shell
