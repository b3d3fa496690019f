/*
 * Turns the process arguments into strings, runs the tool against the standard streams with a
 * version line, and reports any exception that escapes it.
 */
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "korvex/build_date.h"
#include "shell/program_arguments.h"
#include "shell/program_version.h"
#include "tools/qfw/qfw_tool.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args = korvex::shell::ProgramArguments(argc, argv);
    return korvex::qfw::RunQfwTool(
        args, std::cout, std::cerr,
        korvex::shell::VersionLine("korvex-qfw", KORVEX_BUILD_DATE_TEXT));
  } catch (const std::exception& e) {
    std::cerr << "korvex-qfw: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "korvex-qfw: unexpected failure\n";
  }
  // Reached only after an exception, so a failure exits with the usage code 2.
  return korvex::qfw::kExitUsage;
}
