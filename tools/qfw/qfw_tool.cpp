/*
 * Implements the korvex-qfw commands behind RunQfwTool. Parse turns the arguments into a
 * CommandLine holding one command word, positionals, valued options and flags. RunQfwTool then
 * answers --version and --help first, reports a parse error next, and otherwise dispatches on the
 * command word. Info, Verify, Pack's read-back and Unpack judge files through
 * fw::CheckFirmwareFile and phrase the outcome with Refusal, while Unreadable separates files that
 * cannot be opened so they exit with 2 rather than 1. Pack and Unpack vet their output names with
 * CheckOutputs before reading or writing anything, and all writes go through WriteOutput. Each
 * command returns kExitOk, kExitRefused or kExitUsage.
 */
#include "tools/qfw/qfw_tool.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "firmware/block_check.h"
#include "firmware/firmware_check.h"
#include "firmware/firmware_image.h"
#include "firmware/identity.h"
#include "firmware/qfw_writer.h"
#include "firmware/sample_program.h"
#include "firmware/scrambler.h"
#include "firmware/st_section.h"
#include "shell/file_names.h"
#include "shell/safe_file.h"

namespace korvex::qfw {

namespace fw = korvex::firmware;

namespace {

// Inputs of pack are small; anything far larger is refused before it is read.
constexpr std::uintmax_t kMaxInputSize = 16u << 20;

// Options that consume the following argument as their value. Parse stores "-o" under "--output",
// and "--version" lands here only after the command word pack.
const std::set<std::string> kValueOptions = {"--program", "--st",        "--output", "-o",
                                             "--type",    "--version",   "--date",   "--language",
                                             "--beta",    "--signature", "--seed"};
// Options that stand alone; Parse records them in CommandLine::flags.
const std::set<std::string> kFlagOptions = {"--keep-header", "--keep-st-checksum", "--force"};

// Parsed form of the arguments. error holds the first parse problem, and once it is set the
// remaining arguments are left unread.
struct CommandLine {
  std::string command;
  std::vector<std::string> positionals;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::string error;

  bool Has(const std::string& option) const { return values.count(option) != 0; }
  // Returns an empty string for an absent option, so callers use Has to tell an absent option from
  // one given as empty.
  std::string Value(const std::string& option) const {
    const auto it = values.find(option);
    return it == values.end() ? std::string() : it->second;
  }
};

// Scans the arguments once from left to right. The first word not starting with '-' becomes the
// command even when it comes after options, and later such words become positionals.
CommandLine Parse(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Values of value options are consumed by the ++i below and never reach this test, so "--type
    // info" does not set the command.
    if (line.command.empty() && !arg.starts_with("-")) {
      line.command = arg;
    } else if (arg == "--version" && line.command != "pack") {
      line.flags.insert("--show-version");
    } else if (kValueOptions.count(arg)) {
      // A value option given as the last argument has nothing to consume.
      if (i + 1 >= args.size()) {
        line.error = "option " + arg + " needs a value";
        return line;
      }
      // -o is folded into --output here, so giving both counts as a duplicate.
      const std::string name = arg == "-o" ? "--output" : arg;
      // A repeated option is refused rather than letting the later value win.
      if (line.values.count(name)) {
        line.error = "option " + name + " is given twice";
        return line;
      }
      // The value is taken verbatim even when it starts with '-', so "--date -1" stores "-1".
      line.values[name] = args[++i];
    } else if (kFlagOptions.count(arg)) {
      line.flags.insert(arg);
    } else if (arg == "--help" || arg == "-h") {
      line.flags.insert("--help");
    } else if (arg.starts_with("-") && arg.size() > 1) {
      line.error = "unknown option " + arg;
      return line;
    } else {
      line.positionals.push_back(arg);
    }
  }
  return line;
}

// Accepts a decimal number, or a hex number after a 0x/0X prefix, that is no larger than maximum.
// Signs, spaces, trailing text, empty text and values past the range of unsigned all give nullopt;
// for example "0x1F" gives 31 and "0x" gives nullopt.
std::optional<unsigned> ParseNumber(const std::string& text, unsigned maximum) {
  unsigned value = 0;
  int base = 10;
  std::string digits = text;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16;
    digits = digits.substr(2);
  }
  // Empty text and a bare "0x" are refused here.
  if (digits.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // end must reach the last character, so "12abc" is refused instead of being read as 12.
  if (ec != std::errc() || end != digits.data() + digits.size() || value > maximum) {
    return std::nullopt;
  }
  return value;
}

// Writes the 0x prefix first and sets width afterwards, because width applies only to the next
// output. For example, Hex(0x1A, 4) gives "0x001A".
std::string Hex(std::uint32_t value, int digits) {
  std::ostringstream text;
  text << "0x" << std::uppercase << std::hex;
  text.width(digits);
  text.fill('0');
  text << value;
  return text.str();
}

// Reads a whole regular file into bytes and returns false with error naming the file on any
// failure. If the read fails, bytes may already have been resized.
bool ReadInput(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& error) {
  const std::filesystem::path path = shell::PathFromUtf8(name);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Missing paths, directories and anything else that is not a regular file get the same message.
  if (ec || !std::filesystem::is_regular_file(status)) {
    error = name + ": not a readable file";
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // The size is checked before anything is allocated, so an oversized file is never loaded. For
  // example, a 20 MiB file is over the 16 MiB limit.
  if (ec || size > kMaxInputSize) {
    error = name + ": " + (ec ? ec.message() : "far too large for a program image");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  bytes.assign(static_cast<std::size_t>(size), 0);
  // A failed open or a short read, such as a file that shrank after its size was taken, fails
  // here.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    error = name + ": cannot be read";
    return false;
  }
  return true;
}

// Paths of the named input files, which no output may replace.
std::vector<std::filesystem::path> InputPaths(const std::vector<std::string>& names) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& name : names) {
    // Empty names stand for options that were not given, such as a missing --st, and are skipped.
    if (!name.empty()) paths.push_back(shell::PathFromUtf8(name));
  }
  return paths;
}

// Writes a whole output file; an error leaves any earlier file of that name as it was.
bool WriteOutput(const std::string& name, std::span<const std::uint8_t> bytes,
                 const std::vector<std::string>& inputs, std::string& error) {
  return shell::WriteFileReplacing(shell::PathFromUtf8(name), bytes, error, InputPaths(inputs));
}

// Refuses outputs that name an input or each other before anything is written.
bool CheckOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                  std::string& error) {
  // Compares each output with every earlier one, both by text and by shell::SameFile. Empty names
  // are outputs that were not asked for.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].empty()) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (outputs[j] == outputs[i] ||
          shell::SameFile(shell::PathFromUtf8(outputs[j]), shell::PathFromUtf8(outputs[i]))) {
        error = outputs[i] + " is named for two outputs; name two files";
        return false;
      }
    }
    // Each named output is checked against the inputs in turn, and the first failure ends the
    // check with its error.
    if (!shell::CheckFileTarget(shell::PathFromUtf8(outputs[i]), error, InputPaths(inputs))) {
      return false;
    }
  }
  return true;
}

// A file that cannot be read at all is an input error (2), not a refused file (1).
bool Unreadable(const fw::FileCheckResult& result) {
  return result.verdict == fw::FileVerdict::kCannotOpen ||
         result.verdict == fw::FileVerdict::kStCannotReopen;
}

// Falls back to the name as given when absolute fails. The result is normalized lexically, without
// touching the file system, so "a/../b.qfw" prints as the absolute path of "b.qfw".
std::string AbsolutePath(const std::string& name) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(shell::PathFromUtf8(name), ec);
  return ec ? name : shell::Utf8FromPath(absolute.lexically_normal());
}

// Puts a dot after the first digit of the three-digit version, so "124" gives "1.24". Texts
// shorter than three characters are returned unchanged.
std::string VersionShown(const std::string& versionText) {
  if (versionText.size() < 3) return versionText;
  return versionText.substr(0, 1) + "." + versionText.substr(1, 2);
}

// The verdict of the updater on a checked file: accepted, or why not.
std::string Refusal(const fw::FileCheckResult& result, const fw::FirmwareImage& image) {
  switch (result.verdict) {
    case fw::FileVerdict::kValid:
      // A file that passes every check can still be refused for its version, judged on the first
      // three characters of its version text. An empty return means accepted.
      if (!fw::VersionSupported(image.FileVersionText.substr(0, 3))) {
        return "refused: version " + VersionShown(image.FileVersionText) +
               " is outside the range 1.00 - 1.24 that this updater programs";
      }
      return "";
    case fw::FileVerdict::kCannotOpen:
    case fw::FileVerdict::kStCannotReopen:
      return "cannot be opened";
    // Invalid files, and any verdict not named here, fall out of the switch and report the
    // checker's reason.
    case fw::FileVerdict::kInvalid:
      break;
  }
  return "invalid: " + result.reason;
}

// Prints the fields of a file the checker judged valid. The build date comes from characters 3 to
// 10 of FileVersionText and is shown as YYYY-MM-DD after the three version digits.
void PrintDetails(const fw::FirmwareImage& image, std::ostream& out) {
  const std::string& v = image.FileVersionText;
  // info can be empty, so "?" and code 0 are printed when the panel type has no entry.
  const auto info = fw::PanelTypeInfoFor(image.PanelType);
  out << "Description:   " << image.FileDescription << "\n";
  out << "Panel type:    " << image.PanelType << " (" << (info ? info->modelName : "?")
      << "), header code " << (info ? static_cast<unsigned>(info->rawCode) : 0u) << "\n";
  out << "Version text:  " << v << "\n";
  out << "Version:       " << VersionShown(v) << "\n";
  out << "Build date:    " << v.substr(3, 4) << "-" << v.substr(7, 2) << "-" << v.substr(9, 2)
      << "\n";
  out << "Beta:          "
      << (image.BetaNumber == 0 ? std::string("0 (release)") : std::to_string(image.BetaNumber))
      << "\n";
  out << "Language:      " << static_cast<unsigned>(image.LanguageCode) << " "
      << fw::LanguageName(image.LanguageCode, image.BlgSignature) << "\n";
  out << "Variant:       "
      << (image.VarekVariant   ? "VAREK"
          : image.BlgSignature ? "BLG signature"
                               : "standard")
      << "\n";
  const auto layout = fw::StLayoutFor(image.StKind);
  out << "ST section:    " << fw::StKindName(image.StKind);
  // Without a layout, only the kind name is printed.
  if (layout) {
    // The stored ST checksum is two bytes, low byte first: bytes 0x34 then 0x12 give 0x1234.
    const std::uint32_t stored =
        image.StImage[layout->checksumOffset] | (image.StImage[layout->checksumOffset + 1] << 8);
    // The last address is base + length - 1, padded to five hex digits. For example, base 0x0000
    // with length 0x100 ends at 0x000FF.
    out << ", " << layout->length << " bytes at ST addresses " << Hex(layout->addressBase, 4) << "-"
        << Hex(layout->addressBase + layout->length - 1, 5) << ", ST checksum " << Hex(stored, 4);
  }
  out << "\n";
  out << "Check values:  sum "
      << Hex(image.MainImage[fw::kCheckSumAddress] |
                 (image.MainImage[fw::kCheckSumAddress + 1] << 8),
             4)
      << ", xor " << Hex(image.MainImage[fw::kCheckXorAddress], 2) << ", chain "
      << Hex(image.MainImage[fw::kCheckChainAddress], 2) << "\n";
}

// Prints the verdict for one file, then details only if the checker found it valid. A valid file
// refused for its version still gets details and exits 1, while an unreadable one exits 2.
int Info(const CommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.positionals.size() != 1) {
    err << "korvex-qfw info: give exactly one file\n";
    return kExitUsage;
  }
  // The absolute path is both checked and printed, so the report names the file the same way the
  // checker saw it.
  const std::string path = AbsolutePath(line.positionals[0]);
  fw::FirmwareImage image;
  const fw::FileCheckResult result = fw::CheckFirmwareFile(path, image);
  const std::string refusal = Refusal(result, image);
  out << "File:          " << path << "\n";
  out << "Verdict:       " << (refusal.empty() ? "accepted" : refusal) << "\n";
  if (result.Valid()) PrintDetails(image, out);
  if (Unreadable(result)) return kExitUsage;
  return refusal.empty() ? kExitOk : kExitRefused;
}

// Checks every file even after a failure and prints one line for each. The exit code is the worst
// seen, where an unreadable file (2) outranks a refusal (1).
int Verify(const CommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.positionals.empty()) {
    err << "korvex-qfw verify: give one or more files\n";
    return kExitUsage;
  }
  int code = kExitOk;
  for (const std::string& name : line.positionals) {
    const std::string path = AbsolutePath(name);
    fw::FirmwareImage image;
    const fw::FileCheckResult result = fw::CheckFirmwareFile(path, image);
    const std::string refusal = Refusal(result, image);
    out << path << ": " << (refusal.empty() ? "ok, " + image.FileDescription : refusal) << "\n";
    if (Unreadable(result)) {
      code = kExitUsage;
    } else if (!refusal.empty() && code == kExitOk) {
      code = kExitRefused;
    }
  }
  return code;
}

// The header fields as the raw program holds them, for --keep-header.
std::string FieldsFromProgram(const std::vector<std::uint8_t>& program,
                              fw::IdentityFields& fields) {
  const auto at = [&](std::uint32_t address) { return program[address]; };
  // The header must open with a zero byte before any field is taken.
  if (at(fw::kIdentityAddress) != 0x00)
    return "the program's header at 0x12000 does not begin with 0x00";
  const auto text = [&](std::uint32_t from, std::size_t count) {
    return std::string(program.begin() + from, program.begin() + from + count);
  };
  // Offsets after the leading zero: 1-3 signature, 4 raw type code, 5-7 version, 8-15 date, 0x10
  // language code.
  fields.signature = text(fw::kIdentityAddress + 1, 3);
  fields.rawType = at(fw::kIdentityAddress + 4);
  fields.version = text(fw::kIdentityAddress + 5, 3);
  fields.date = text(fw::kIdentityAddress + 8, 8);
  fields.languageCode = at(fw::kIdentityAddress + 0x10);
  fields.betaNumber = at(fw::kIdentityBetaAddress);
  return "";
}

// Fills fields from --type, --version and --date, which Pack has made sure are given, and from the
// optional --signature, --beta and --language. Fields for options not given keep the values
// IdentityFields starts with. The version and date are copied verbatim and judged afterwards by
// fw::CheckIdentityFields. Returns an error text that is empty on success.
std::string FieldsFromOptions(const CommandLine& line, fw::IdentityFields& fields) {
  const auto type = ParseNumber(line.Value("--type"), 8);
  if (!type) return "the panel type \"" + line.Value("--type") + "\" is not one of 0..8";
  // The header gets the raw code from the panel type table entry, not the typed number itself.
  fields.rawType = fw::PanelTypeInfoFor(static_cast<int>(*type))->rawCode;
  fields.version = line.Value("--version");
  fields.date = line.Value("--date");
  // The signature is set before the language lookup, because a "BLG" signature changes which names
  // LanguageName gives.
  if (line.Has("--signature")) fields.signature = line.Value("--signature");
  if (line.Has("--beta")) {
    const auto beta = ParseNumber(line.Value("--beta"), 255);
    if (!beta) return "the beta number \"" + line.Value("--beta") + "\" is not 0..255";
    fields.betaNumber = static_cast<std::uint8_t>(*beta);
  }
  if (line.Has("--language")) {
    const std::string language = line.Value("--language");
    // A number is tried first. Only when it does not parse are all 256 codes searched for an exact
    // name match, and the lowest matching code wins because the loop stops once code is set.
    std::optional<unsigned> code = ParseNumber(language, 255);
    const bool blg = fields.signature == "BLG";
    for (unsigned c = 0; !code && c < 256; ++c) {
      if (fw::LanguageName(static_cast<std::uint8_t>(c), blg) == language) code = c;
    }
    if (!code) return "the language \"" + language + "\" is neither a code 0..255 nor a known name";
    fields.languageCode = static_cast<std::uint8_t>(*code);
  }
  return "";
}

// Checks the command line, vets the output name, reads the program and the optional ST input, and
// checks their sizes. It then fills the identity fields from the program or from the options,
// writes them into the program unless they came from it, and builds the file with fw::BuildQfw.
// The output is written only after all of this succeeds, and is then read back through the
// checker. Inconsistent input gives 1; command-line and file errors give 2.
int Pack(const CommandLine& line, std::ostream& out, std::ostream& err) {
  if (!line.positionals.empty() || !line.Has("--program") || !line.Has("--output")) {
    err << "korvex-qfw pack: give --program RAW and --output FILE (see --help)\n";
    return kExitUsage;
  }
  const bool keepHeader = line.flags.count("--keep-header") != 0;
  // --keep-header and the header options exclude each other, so the program's header cannot be
  // partly overridden.
  if (keepHeader) {
    for (const char* option :
         {"--type", "--version", "--date", "--language", "--beta", "--signature"}) {
      if (line.Has(option)) {
        err << "korvex-qfw pack: --keep-header takes the header from the program; drop " << option
            << "\n";
        return kExitUsage;
      }
    }
  }
  // Without --keep-header, --type, --version and --date must all be given; the other header
  // options may be left out.
  for (const char* required : {"--type", "--version", "--date"}) {
    if (!keepHeader && !line.Has(required)) {
      err << "korvex-qfw pack: give " << required
          << " (or --keep-header to use the program's own header)\n";
      return kExitUsage;
    }
  }
  std::string error;
  // An absent --st gives an empty name, which CheckOutputs and InputPaths skip.
  const std::vector<std::string> inputs{line.Value("--program"), line.Value("--st")};
  // The output is vetted before any input is read.
  if (!CheckOutputs({line.Value("--output")}, inputs, error)) {
    err << "korvex-qfw pack: " << error << "\n";
    return kExitUsage;
  }
  fw::QfwInput input;
  if (!ReadInput(line.Value("--program"), input.program, error) ||
      (line.Has("--st") && !ReadInput(line.Value("--st"), input.stProgram, error))) {
    err << "korvex-qfw pack: " << error << "\n";
    return kExitUsage;
  }
  // A program of the wrong size counts as inconsistent input (1), not a usage error.
  if (input.program.size() != fw::kProgramSize) {
    err << "korvex-qfw pack: the program image has " << input.program.size()
        << " bytes; it must have exactly " << fw::kProgramSize << "\n";
    return kExitRefused;
  }
  // The ST length selects the section kind. A length with no kind is refused, and so is a given
  // --st whose length maps to kNone.
  const auto kind = fw::StKindForSectionLength(input.stProgram.size());
  if (!kind || (line.Has("--st") && *kind == fw::StSectionKind::kNone)) {
    err << "korvex-qfw pack: the ST program has " << input.stProgram.size()
        << " bytes; it must have 61440 (kind A), 128512 (kind B) or 30208 (kind C)\n";
    return kExitRefused;
  }

  fw::IdentityFields fields;
  // The combined check runs only if filling the fields succeeded. It gets the ST kind whichever
  // way the fields were filled, and both steps report through the same error text.
  error = keepHeader ? FieldsFromProgram(input.program, fields) : FieldsFromOptions(line, fields);
  if (error.empty()) error = fw::CheckIdentityFields(fields, *kind);
  if (!error.empty()) {
    err << "korvex-qfw pack: " << error << "\n";
    return kExitRefused;
  }
  // With --keep-header the program already holds its header, so it is not rewritten.
  if (!keepHeader) fw::WriteIdentityHeader(input.program, fields);
  input.repairStChecksum = line.flags.count("--keep-st-checksum") == 0;

  const fw::QfwOutput packed = fw::BuildQfw(input);
  if (!packed.error.empty()) {
    err << "korvex-qfw pack: " << packed.error << "\n";
    return kExitRefused;
  }
  // The output path is made absolute, so the write, the messages and the read-back all use the
  // same path.
  const std::string output = AbsolutePath(line.Value("--output"));
  if (!WriteOutput(output, packed.bytes, inputs, error)) {
    err << "korvex-qfw pack: " << error << "\n";
    return kExitUsage;
  }
  // This note is printed only after the file has been written.
  if (packed.stChecksumRepaired) {
    out << "note: the ST program's own checksum was wrong and has been written\n";
  }
  // The written file is read back through the checker, as the updater will read it.
  fw::FirmwareImage image;
  const fw::FileCheckResult result = fw::CheckFirmwareFile(output, image);
  const std::string refusal = Refusal(result, image);
  out << output << ": " << packed.bytes.size() << " bytes, " << image.FileDescription << "\n";
  if (!refusal.empty()) {
    out << "note: the updater will not take this file: " << refusal << "\n";
  }
  // A file the checker finds valid but refuses for its version still exits 0, with the note above;
  // any other failed check gives 1.
  return result.Valid() ? kExitOk : kExitRefused;
}

// Checks the file and writes the program image (the first fw::kProgramSize bytes of MainImage),
// the ST program, or both. An unreadable file exits 2, and an invalid one is refused unless
// --force is given. With --force, the raw file is read again, descrambled and decoded directly,
// instead of taking the checker's image.
int Unpack(const CommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.positionals.size() != 1 || (!line.Has("--program") && !line.Has("--st"))) {
    err << "korvex-qfw unpack: give one FILE and --program OUT and/or --st OUT (see --help)\n";
    return kExitUsage;
  }
  const std::string path = AbsolutePath(line.positionals[0]);
  const std::vector<std::string> outputs{line.Value("--program"), line.Value("--st")};
  std::string error;
  // The input path is passed, so neither output may replace the file being unpacked.
  if (!CheckOutputs(outputs, {path}, error)) {
    err << "korvex-qfw unpack: " << error << "\n";
    return kExitUsage;
  }
  fw::FirmwareImage image;
  const fw::FileCheckResult result = fw::CheckFirmwareFile(path, image);
  if (Unreadable(result)) {
    err << "korvex-qfw unpack: " << path << ": " << Refusal(result, image) << "\n";
    return kExitUsage;
  }
  // These copies are taken before the verdict is looked at; a forced unpack replaces both below.
  std::vector<std::uint8_t> program(image.MainImage.begin(),
                                    image.MainImage.begin() + fw::kProgramSize);
  std::vector<std::uint8_t> st(image.StProgram().begin(), image.StProgram().end());

  if (!result.Valid()) {
    // Only a kInvalid verdict can be forced; any other failed verdict is refused even with
    // --force.
    if (result.verdict != fw::FileVerdict::kInvalid || line.flags.count("--force") == 0) {
      err << "korvex-qfw unpack: " << path << ": " << Refusal(result, image)
          << (result.verdict == fw::FileVerdict::kInvalid ? " (--force unpacks it anyway)" : "")
          << "\n";
      return kExitRefused;
    }
    // Forced: the bytes are transformed without judging them; only the size must be right.
    std::vector<std::uint8_t> bytes;
    // Here the file size alone selects the ST kind. A read error leaves kind empty with its text
    // in error. An unmatched size leaves error empty, so the checker's reason is shown instead.
    const auto kind =
        ReadInput(path, bytes, error) ? fw::StKindForFileSize(bytes.size()) : std::nullopt;
    if (!kind) {
      err << "korvex-qfw unpack: " << path << ": " << (error.empty() ? result.reason : error)
          << "\n";
      return kExitRefused;
    }
    // The first fw::kProgramSize bytes are descrambled in place before they are copied out as the
    // program.
    fw::Descramble(std::span(bytes).first(fw::kProgramSize), 0);
    program.assign(bytes.begin(), bytes.begin() + fw::kProgramSize);
    // st is resized to the section length of the kind, since it is the buffer DecodeStBytes is
    // given.
    st.assign(fw::StSectionLength(*kind), 0);
    fw::DecodeStBytes(std::span(bytes).subspan(fw::kStSectionOffset, st.size()), st);
    out << "note: " << path << " is invalid (" << result.reason << "); unpacked as it is\n";
  }

  if (line.Has("--program")) {
    if (!WriteOutput(line.Value("--program"), program, {path}, error)) {
      err << "korvex-qfw unpack: " << error << "\n";
      return kExitUsage;
    }
    out << "program: " << program.size() << " bytes to " << line.Value("--program") << "\n";
  }
  if (line.Has("--st")) {
    // A file with no ST section gives an empty st, so --st is refused with 1. By then the program,
    // if asked for, has already been written.
    if (st.empty()) {
      err << "korvex-qfw unpack: " << path << " has no ST section; nothing written to "
          << line.Value("--st") << "\n";
      return kExitRefused;
    }
    if (!WriteOutput(line.Value("--st"), st, {path}, error)) {
      err << "korvex-qfw unpack: " << error << "\n";
      return kExitUsage;
    }
    out << "ST program: " << st.size() << " bytes to " << line.Value("--st") << "\n";
  }
  return kExitOk;
}

// Writes the bytes of fw::MakeSampleProgram for the seed, which defaults to 1 and may be given in
// decimal or 0x hex. There are no inputs, so WriteOutput gets an empty list and CheckOutputs is
// not used.
int SampleProgram(const CommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.positionals.size() != 1) {
    err << "korvex-qfw sample-program: give one output file\n";
    return kExitUsage;
  }
  unsigned seed = 1;
  if (line.Has("--seed")) {
    const auto parsed = ParseNumber(line.Value("--seed"), 0xFFFFFFFFu);
    if (!parsed) {
      err << "korvex-qfw sample-program: the seed \"" << line.Value("--seed")
          << "\" is not a number 0..4294967295\n";
      return kExitUsage;
    }
    seed = *parsed;
  }
  const std::vector<std::uint8_t> program = fw::MakeSampleProgram(seed);
  std::string error;
  if (!WriteOutput(line.positionals[0], program, {}, error)) {
    err << "korvex-qfw sample-program: " << error << "\n";
    return kExitUsage;
  }
  out << line.positionals[0] << ": " << program.size() << " bytes, seed " << seed << "\n";
  return kExitOk;
}

}  // namespace

// Returns the usage text as one raw string literal, so its layout is printed exactly as written.
std::string HelpText() {
  return R"(korvex-qfw - inspects, checks, packs and unpacks SOLANTA firmware files (*.qfw)
with the scrambling key built into this program.

Usage:
  korvex-qfw info FILE
  korvex-qfw verify FILE...
  korvex-qfw pack --program RAW [--st ST] HEADER --output OUT
  korvex-qfw unpack FILE [--program OUT] [--st OUT] [--force]
  korvex-qfw sample-program OUT [--seed N]
  korvex-qfw --help
  korvex-qfw --version

info FILE
  Checks FILE as the updater does (size, check values, ST section, identity header,
  version range) and prints the verdict, the description line, panel type, version
  text, build date, beta number, language, variant, ST section kind and check values.

verify FILE...
  One line per file: "ok" and the description, or why the file is refused.

pack --program RAW [--st ST] HEADER --output OUT
  Makes a firmware file from a raw program image of 393212 bytes (addresses
  0x00000-0x5FFFB) and, for panel types 4 to 8, an ST program of 61440 (kind A,
  type 4), 128512 (kind B, type 5) or 30208 bytes (kind C, types 6, 7, 8). The three
  check values, the ST keystream and its check value are computed; the ST program's
  own checksum is written unless --keep-st-checksum is given. The result is read
  back through the updater's check. HEADER is either --keep-header (use the identity
  header already in RAW at 0x12000) or:
    --type N         panel type 0..8 (0 Mini, 1 Basic, 2 Medium, 3 Large, 4 Large R-A,
                     5 Large R-B, 6 Medium NX, 7 Large NX, 8 Grand NX)
    --version DDD    three digits: 124 is version 1.24
    --date YYYYMMDD  build date, eight digits
    --language L     language code 0..255 or its name (EN, PL, DE, ...); default EN
    --beta N         beta number 0..255; default 0 (a release)
    --signature S    sol, SOL, Los, QFW, vrk, Krv (VAREK variant) or BLG; default SOL
  Inconsistent input is refused: a panel type that does not fit the ST program given,
  a version that is not three digits, a date that is not eight digits, an unknown
  signature, wrong sizes. A version above 1.24 is packed with a note: the updater
  refuses such files.

unpack FILE [--program OUT] [--st OUT] [--force]
  Writes the descrambled program image (393212 bytes, the form pack takes) and the
  decoded ST program. The file must pass the checks; --force unpacks a file of a
  valid size whose checks fail, for inspection. Packing the outputs again with
  --keep-header and --keep-st-checksum gives the same file.

sample-program OUT [--seed N]
  Writes a deterministic raw program image of realistic shape for demonstrations:
  code-like bytes, erased pages, the low 8 KB of every 64 KB bank repeating bank 0's,
  and an erased header page at 0x12000 for pack to fill. The same seed always gives
  the same bytes (default 1).

--version
  Prints the program's version and the day it was built. After the command word pack,
  --version is the packed file's version (above).

Exit codes:
  0  the file is accepted, or the command did its work
  1  the file is invalid or refused, or the input to pack is inconsistent
  2  wrong command line, or a file cannot be read or written
)";
}

// Parses once, then answers in a fixed order: a version request, then --help, then a parse error,
// then the command. Because Parse stops at its first error, "--help --bogus" prints help while
// "--bogus --help" reports the unknown option.
int RunQfwTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::string& versionLine) {
  const CommandLine line = Parse(args);
  if (line.flags.count("--show-version")) {
    out << versionLine << "\n";
    return kExitOk;
  }
  if (line.flags.count("--help")) {
    out << HelpText();
    return kExitOk;
  }
  if (!line.error.empty()) {
    err << "korvex-qfw: " << line.error << " (see --help)\n";
    return kExitUsage;
  }
  if (line.command == "info") return Info(line, out, err);
  if (line.command == "verify") return Verify(line, out, err);
  if (line.command == "pack") return Pack(line, out, err);
  if (line.command == "unpack") return Unpack(line, out, err);
  if (line.command == "sample-program") return SampleProgram(line, out, err);
  // Reached with an empty command when only options and their values were given.
  err << "korvex-qfw: "
      << (line.command.empty() ? "no command given" : "unknown command \"" + line.command + "\"")
      << " (see --help)\n";
  return kExitUsage;
}

}  // namespace korvex::qfw
