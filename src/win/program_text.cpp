/*
 * Writes a program text to the standard output when that is a disk file or a pipe, turning each LF
 * into CR LF. When there is no such output, or the write fails, it shows an information box
 * instead, using `boxText` if it is not empty and dropping the trailing newlines.
 */
#include "win/program_text.h"

#include <windows.h>

#include "shell/wide_text.h"

namespace korvex::win {

namespace {

// Lines end in CR LF on Windows, in a file and in a box alike.
std::string WithCrLf(const std::string& text) {
  std::string result;
  for (const char c : text) {
    // A CR goes before every LF, so "a\nb" becomes "a\r\nb".
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

}  // namespace

void ShowProgramText(const std::string& text, const std::string& title,
                     const std::string& boxText) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(out);
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
      const std::string bytes = WithCrLf(text);
      DWORD written = 0;
      if (WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        return;
      }
    }
  }
  std::string shown = boxText.empty() ? text : boxText;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  MessageBoxW(nullptr, shell::WideFromUtf8(WithCrLf(shown)).c_str(),
              shell::WideFromUtf8(title).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace korvex::win
