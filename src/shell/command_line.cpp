/*
 * Turns the program's arguments into a StartPlan and copies that plan into a Session.
 * TakeCommandLine fixes the parameter array. PlanStart first strips and evaluates a trailing FSK
 * option, then checks the file/port forms. The order matters: the option is read before the port,
 * so its flags survive even when the port is rejected. ApplyStartPlan is the only step that
 * touches the session.
 */
#include "shell/command_line.h"

#include <algorithm>

#include "shell/integer_text.h"
#include "shell/session.h"
#include "shell/util.h"

namespace korvex::shell {

namespace {

constexpr std::string_view kOnlySuffix = "only";
constexpr std::string_view kOnlyWord = "ONLY";
constexpr std::string_view kSkipWord = "SKIP";
// "FSK=0x" + four characters, and the same + "only".
constexpr std::size_t kFskOptionLength = 10;
// kFskOptionLength is the prefix plus four hex digits; kFskOptionWithSuffixLength adds the four
// letters of "only".
constexpr std::size_t kFskOptionWithSuffixLength = 14;

}  // namespace

const std::string& CommandLine::Param(int number) const {
  // A static empty string, so that the returned reference stays valid for any number outside the
  // range.
  static const std::string kEmpty;
  if (number < 1 || number > CmdParamCount) return kEmpty;
  return CmdParams[static_cast<std::size_t>(number - 1)];
}

CommandLine TakeCommandLine(std::span<const std::string> args) {
  CommandLine cmd;
  // Arguments beyond kMaxCmdParams are dropped; the count never exceeds the array size.
  cmd.CmdParamCount = static_cast<int>(std::min<std::size_t>(args.size(), kMaxCmdParams));
  for (int i = 0; i < cmd.CmdParamCount; ++i) {
    cmd.CmdParams[static_cast<std::size_t>(i)] = ShortText(args[static_cast<std::size_t>(i)]);
  }
  return cmd;
}

CommandLine TakeCommandLine(int argc, const char* const* argv) {
  CommandLine cmd;
  // argc of 0 or 1 means no parameters; the program name at argv[0] is never taken.
  const int available = argc > 1 ? argc - 1 : 0;
  cmd.CmdParamCount = std::min(available, kMaxCmdParams);
  for (int i = 0; i < cmd.CmdParamCount; ++i) {
    const char* arg = argv[i + 1];
    cmd.CmdParams[static_cast<std::size_t>(i)] = ShortText(arg != nullptr ? arg : "");
  }
  return cmd;
}

FskOption EvaluateFskOption(std::string_view param) {
  FskOption option;
  // The comparison is case-sensitive; any other text gives a default option with no flags set and
  // endAtOnce false.
  if (!param.starts_with(kFskOptionPrefix)) return option;
  // The lowercase suffix is recognised only at full length. "FSK=0x1A2Bonly" sets StOnlyRequested
  // and goes on as "FSK=0x1A2B".
  if (param.size() == kFskOptionWithSuffixLength && param.ends_with(kOnlySuffix)) {
    param.remove_suffix(kOnlySuffix.size());
    option.StOnlyRequested = true;
  }
  // A wrong length, such as "FSK=0x12", quietly gives whatever has been set so far, without
  // endAtOnce.
  if (param.size() != kFskOptionLength) return option;

  const std::string_view word = param.substr(kFskOptionPrefix.size());
  if (word == kOnlyWord) {
    option.StOnlyRequested = true;
  } else if (word == kSkipWord) {
    option.StSkipRequested = true;
  } else {
    // Four hex digits make a 16-bit value: "1A2B" gives 0x1A2B.
    unsigned value = 0;
    for (char c : word) {
      const int digit = DigitValue(c, 16);
      if (digit < 0) {
        option.endAtOnce = true;
        return option;
      }
      value = value * 16 + static_cast<unsigned>(digit);
    }
    option.FskGiven = true;
    // The high byte goes to FskPlus and the low byte to FskMinus: 0x1A2B gives 0x1A and 0x2B.
    option.FskPlus = static_cast<std::uint8_t>(value / 256);
    option.FskMinus = static_cast<std::uint8_t>(value % 256);
    // Either byte above 0x3F ends the program: "4000" gives FskPlus 0x40. FskGiven and both bytes
    // stay set in the option anyway.
    if (option.FskPlus > kFskByteLimit || option.FskMinus > kFskByteLimit) {
      option.endAtOnce = true;
    }
  }
  return option;
}

std::optional<int> ComPortNumber(std::string_view param) {
  const auto value = ParseIntegerText(param);
  if (!value || *value < kMinComPort || *value > kMaxComPort) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<int> ComPortNumberOfName(std::string_view param) {
  constexpr std::string_view kDeviceNamespace = "\\\\.\\";
  if (param.starts_with(kDeviceNamespace)) param.remove_prefix(kDeviceNamespace.size());
  // After the optional device prefix, "COM" plus one to three digits remains, so digits is never
  // empty and front() below is valid.
  if (param.size() < 4 || param.size() > 6) return std::nullopt;
  const auto upper = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  if (upper(param[0]) != 'C' || upper(param[1]) != 'O' || upper(param[2]) != 'M')
    return std::nullopt;
  const std::string_view digits = param.substr(3);
  // A leading zero is refused, so "COM07" gives nullopt.
  if (digits.front() == '0') return std::nullopt;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // Three digits can reach 999; "COM256" is refused here.
  if (number < kMinComPort || number > kMaxComPort) return std::nullopt;
  return number;
}

bool IsNetworkPortParameter(std::string_view param) {
  return param.starts_with(kRfc2217PortScheme) || param.starts_with(kRawTcpPortScheme);
}

std::optional<std::string> PortNameFromParameter(std::string_view param, bool acceptDevicePath) {
  // Device paths are checked first, then network schemes, then plain numbers: "/dev/ttyUSB0" comes
  // back as is, and "7" becomes "COM7".
  if (acceptDevicePath && param.starts_with('/')) return std::string(param);
  if (IsNetworkPortParameter(param)) return std::string(param);
  const auto number = ComPortNumber(param);
  if (!number) return std::nullopt;
  return "COM" + std::to_string(*number);
}

StartPlan PlanStart(const CommandLine& cmd, bool acceptDevicePath) {
  StartPlan plan;
  plan.cmd = cmd;
  int& count = plan.cmd.CmdParamCount;

  // A single parameter is the file, whatever it holds, even an FSK option.
  if (count == 1) {
    plan.mode = StartMode::kInteractiveWithFile;
    plan.fileName = plan.cmd.Param(1);
    return plan;
  }

  // The last of three or five parameters is the FSK option whenever it is not empty; it is
  // taken off the count whatever it holds.
  if ((count == 3 || count == 5) && !plan.cmd.Param(count).empty()) {
    // An empty last parameter is left alone, so a count of 3 or 5 stays odd and ends in the about
    // start.
    const FskOption option = EvaluateFskOption(plan.cmd.Param(count));
    // The option's slot is cleared as well as dropped from the count, which keeps entries past
    // CmdParamCount empty.
    plan.cmd.CmdParams[static_cast<std::size_t>(count - 1)].clear();
    --count;
    plan.StOnlyRequested = option.StOnlyRequested;
    plan.StSkipRequested = option.StSkipRequested;
    plan.FskGiven = option.FskGiven;
    plan.FskPlus = option.FskPlus;
    plan.FskMinus = option.FskMinus;
    if (option.endAtOnce) {
      plan.mode = StartMode::kEndWithoutRun;
      return plan;
    }
  }

  // With the option taken off, 3 becomes 2 and 5 becomes 4. "fw.bin 7 FSK=0x1020" thus runs on
  // COM7.
  if (count == 2 || count == 4) {
    if (auto port = PortNameFromParameter(plan.cmd.Param(2), acceptDevicePath)) {
      plan.mode = StartMode::kUnattendedRun;
      plan.fileName = plan.cmd.Param(1);
      plan.portName = std::move(*port);
      // Any other pair of third and fourth words still gives a run, only without the reset.
      plan.CommCodesResetRequested = count == 4 && plan.cmd.Param(3) == kCommCodesKeyword1 &&
                                     plan.cmd.Param(4) == kCommCodesKeyword2;
      return plan;
    }
  }

  // Reached for counts 0, 6, 7 and 8, and for a port parameter that names no port.
  plan.mode = StartMode::kInteractiveWithAbout;
  return plan;
}

StartPlan PlanStart(std::span<const std::string> args, bool acceptDevicePath) {
  return PlanStart(TakeCommandLine(args), acceptDevicePath);
}

void ApplyStartPlan(const StartPlan& plan, Session& session) {
  session.CommCodesResetRequested = plan.CommCodesResetRequested;
  session.StOnlyRequested = plan.StOnlyRequested;
  session.StSkipRequested = plan.StSkipRequested;
  session.FskGiven = plan.FskGiven;
  session.FskPlus = plan.FskPlus;
  session.FskMinus = plan.FskMinus;
  // In the about and end modes, the session's FirmwareFileName is left as it was; the flags are
  // copied in every mode.
  if (plan.mode == StartMode::kInteractiveWithFile || plan.mode == StartMode::kUnattendedRun) {
    session.FirmwareFileName = plan.fileName;
  }
  if (plan.mode == StartMode::kUnattendedRun) session.ProgramMode = true;
}

}  // namespace korvex::shell
