/*
 * Pulls the double-dash run options out of the parameter list with one table that drives both the
 * parsing and the help text. TakeRunOptions walks the arguments once, passes everything else
 * through in order, looks each option up by its name before any "=", finds its value by the spec's
 * rules and hands it to the spec's apply function, stopping at the first error.
 */
#include "shell/run_options.h"

#include <charconv>

namespace korvex::shell {

namespace {

// One run option: its name (with the dashes), the placeholder of its value for the help text
// (empty: the value is a fixed word given after "="), the help text, and how its value is
// stored. `apply` returns an empty text when the value is taken, else what is wrong with it.
// A `flag` takes no value at all.
struct OptionSpec {
  std::string_view name;
  std::string_view placeholder;
  std::string_view help;
  std::string (*apply)(std::string_view value, RunOptions& options);
  bool flag = false;
};

std::string ApplyVerify(std::string_view value, RunOptions& options) {
  if (value == "readback") {
    options.verify = VerifyMode::kReadBack;
  } else if (value == "blockcheck") {
    options.verify = VerifyMode::kBlockChecks;
  } else {
    return "--verify takes \"readback\" or \"blockcheck\"";
  }
  return {};
}

std::string ApplyReport(std::string_view value, RunOptions& options) {
  if (value.empty()) return "--report needs a file name";
  options.reportFile = std::string(value);
  return {};
}

std::string ApplyTimeout(std::string_view value, RunOptions& options) {
  std::uint32_t seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The parse must use the whole text and give a nonzero value: "20s" leaves text over, "-5" and
  // an overflowing number fail in from_chars, "0" is refused.
  if (error != std::errc() || end != value.data() + value.size() || seconds == 0) {
    return "--timeout takes a whole number of seconds, at least 1";
  }
  options.timeoutSeconds = seconds;
  return {};
}

std::string ApplyBackup(std::string_view value, RunOptions& options) {
  if (value.empty()) return "--backup needs a folder";
  options.backupDir = std::string(value);
  return {};
}

// The value is ignored; a flag always gets an empty one.
std::string ApplyNoFastRs(std::string_view, RunOptions& options) {
  options.fastRs = false;
  return {};
}

// The help lines follow this order; an empty placeholder means the value may only come after "=".
constexpr OptionSpec kOptionSpecs[] = {
    {"--verify", "", "--verify=readback   compare the program area byte for byte (read back)",
     ApplyVerify},
    {"--report", "FILE", "--report FILE       write a JSON report of the run to FILE", ApplyReport},
    {"--timeout", "SECONDS", "--timeout SECONDS   stop the run when it lasts longer", ApplyTimeout},
    {"--backup", "DIR", "--backup DIR        read the panel's memories into DIR before writing",
     ApplyBackup},
    {"--no-fast-rs", "", "--no-fast-rs        keep the link at 9600 bit/s (a long or poor cable)",
     ApplyNoFastRs, true},
};

bool IsRunOption(std::string_view arg) {
  // A lone "--" is too short to count, and single-dash words stay parameters.
  return arg.size() > 2 && arg.substr(0, 2) == "--" && arg != "--help" && arg != "--version";
}

const OptionSpec* FindSpec(std::string_view name) {
  for (const OptionSpec& spec : kOptionSpecs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace

OptionSplit TakeRunOptions(std::span<const std::string> args) {
  OptionSplit split;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!IsRunOption(arg)) {
      split.params.push_back(args[i]);
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const OptionSpec* spec = FindSpec(name);
    if (spec == nullptr) {
      split.error = "unknown option " + std::string(name);
      return split;
    }
    std::string_view value;
    if (spec->flag) {
      if (equals != std::string_view::npos) {
        split.error = std::string(name) + " takes no value";
        return split;
      }
    } else if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (!spec->placeholder.empty() && i + 1 < args.size()) {
      // The next parameter is taken whatever it looks like, so "--report --version" names a report
      // file "--version".
      value = args[++i];
    } else {
      // "--verify readback" lands here, since --verify has no placeholder; so does "--report" as
      // the last parameter.
      split.error = std::string(name) + " needs a value";
      return split;
    }
    // A repeated option applies again, so its last value wins; on error the split returns with
    // only the parameters gathered so far.
    if (std::string problem = spec->apply(value, split.options); !problem.empty()) {
      split.error = std::move(problem);
      return split;
    }
  }
  return split;
}

std::string RunOptionsHelp() {
  std::string text;
  for (const OptionSpec& spec : kOptionSpecs) {
    text += "  ";
    text += spec.help;
    text += '\n';
  }
  return text;
}

}  // namespace korvex::shell
