/*
 * Builds the --version answer line and spots a --version request; the product version macro joins
 * the text by compile-time string literal concatenation.
 */
#include "shell/program_version.h"

#include <algorithm>

#include "shell/about.h"

namespace korvex::shell {

std::string VersionLine(std::string_view program, std::string_view buildDate) {
  std::string line(program);
  line += " (KORVEX) " KORVEX_VERSION_AND_DATE;
  if (!buildDate.empty()) {
    line += ", built ";
    line += buildDate;
  }
  return line;
}

bool AsksForVersion(std::span<const std::string> params) {
  return std::find(params.begin(), params.end(), "--version") != params.end();
}

}  // namespace korvex::shell
