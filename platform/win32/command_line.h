// Command lines for Windows programs: Windows hands a program one text and
// the program's C runtime splits it into arguments, so every argument is
// quoted here by the rules that split undoes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::win32 {

// `arg` as one argument of a command line: unchanged when it holds no
// blank, tab, line break or quote and is not empty, else in quotes with
// each quote and the backslashes before a quote or the closing quote
// doubled up as escapes.
std::wstring QuoteArgument(const std::wstring& arg);

// `arg` in quotes by the same rules, whatever it holds.
std::wstring QuotedArgument(const std::wstring& arg);

// The program in quotes (a Windows path holds no quote, and the first word
// is split without escapes), then each argument quoted; nothing when the
// program holds a quote.
std::optional<std::wstring> CommandLine(const std::wstring& program,
                                        const std::vector<std::wstring>& args);

}  // namespace platform::win32
