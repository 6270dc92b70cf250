// Helpers shared by the application-core tests: private folders, whole-file
// reads and writes, and running code in a child process (a fresh start with
// its own environment and its own once-per-process values).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace apptest {

// A new empty folder under the test's temporary folder; removed at exit.
std::string MakeTempDir();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& path);

// Runs `body` in a forked child and returns the text it returned, or nullopt
// when the child did not exit normally (a crash, an abort).
std::optional<std::string> InChild(const std::function<std::string()>& body);

// Points HOME and the XDG folders at `root` (call in a child).
void UseHome(const std::string& root);

// Whether `text` has the form `shape`: '#' stands for a decimal digit, 'X'
// for an upper-case hexadecimal digit, every other character for itself.
bool HasShape(const std::string& text, const std::string& shape);

std::wstring W(const std::string& utf8);
std::string N(const std::wstring& wide);

}  // namespace apptest
