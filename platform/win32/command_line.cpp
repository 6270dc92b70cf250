/*
 * Builds one command line from the quoted program and its arguments, each of which is quoted only
 * when its content needs it.
 */
#include "platform/win32/command_line.h"

namespace platform::win32 {

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  return QuotedArgument(arg);
}

std::wstring QuotedArgument(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      // The run is held back until the next character, or the end, decides its doubling.
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote comes next, so a trailing run is doubled: one final backslash becomes two
  // and cannot escape that quote.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::optional<std::wstring> CommandLine(const std::wstring& program,
                                        const std::vector<std::wstring>& args) {
  if (program.find(L'"') != std::wstring::npos) return std::nullopt;
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& arg : args) line += L" " + QuoteArgument(arg);
  return line;
}

}  // namespace platform::win32
