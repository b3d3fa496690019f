#ifdef _WIN32

#include <io.h>

#include <iterator>

#include "cli/terminal.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace korvex::cli {

namespace {

// Whether the console really interprets escape sequences. Some consoles accept the
// virtual-terminal mode and then print the sequences as text (Wine's prints "[K" at the
// start of every redrawn line). A sequence that changes nothing on the screen is written: a
// console that interprets it leaves the cursor where it was, one that prints it moves the
// cursor, and then the printed characters are blanked out and the cursor is put back.
bool ConsoleHonoursEscapes(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!GetConsoleScreenBufferInfo(console, &before)) return false;
  static constexpr wchar_t kProbe[] = L"\033[0m";
  DWORD written = 0;
  if (!WriteConsoleW(console, kProbe, static_cast<DWORD>(std::size(kProbe) - 1), &written,
                     nullptr)) {
    return false;
  }
  CONSOLE_SCREEN_BUFFER_INFO after{};
  if (!GetConsoleScreenBufferInfo(console, &after)) return false;
  const COORD start = before.dwCursorPosition;
  const COORD end = after.dwCursorPosition;
  if (start.X == end.X && start.Y == end.Y) return true;
  const long cells =
      (static_cast<long>(end.Y) - start.Y) * before.dwSize.X + (static_cast<long>(end.X) - start.X);
  if (cells > 0) {
    DWORD filled = 0;
    FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(cells), start, &filled);
    FillConsoleOutputAttribute(console, before.wAttributes, static_cast<DWORD>(cells), start,
                               &filled);
  }
  SetConsoleCursorPosition(console, start);
  return false;
}

}  // namespace

TerminalTraits PrepareTerminal(std::FILE* out) {
  TerminalTraits traits;
  const int fd = _fileno(out);
  if (fd < 0) return traits;
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return traits;
  traits.isTerminal = true;
  // Texts are UTF-8 inside the program (file names included).
  SetConsoleOutputCP(CP_UTF8);
  // A console that refuses the virtual-terminal mode, or accepts it without honouring it,
  // gets plain lines.
  const bool modeSet = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                       SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  traits.takesEscapes = modeSet && ConsoleHonoursEscapes(console);
  if (modeSet && !traits.takesEscapes) SetConsoleMode(console, mode);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(console, &info)) {
    traits.width = info.srWindow.Right - info.srWindow.Left + 1;
  }
  return traits;
}

}  // namespace korvex::cli

#endif  // _WIN32
