// Helpers of the application-core tests: running code in a child process (a
// fresh start with its own environment and its own once-per-process values),
// text shapes and wide text. Private folders, homes and files come from the
// shared test support.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tests/support/files.h"
#include "tests/support/private_home.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace apptest {

// Runs `body` in a child process and returns the text it returned, or
// nullopt when the child did not exit normally (a crash, an abort).
using kxtest::InChild;

// Whether `text` has the form `shape`: '#' stands for a decimal digit, 'X'
// for an upper-case hexadecimal digit, every other character for itself.
bool HasShape(const std::string& text, const std::string& shape);

std::wstring W(const std::string& utf8);
std::string N(const std::wstring& wide);

}  // namespace apptest
