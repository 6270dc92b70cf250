// What the tests ask of the operating system: the environment, the test
// program itself, programs run to their end, a child process with a fresh
// start, and peak memory. Each system has its own implementation beside
// this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kxtest {

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// The running process's id.
int ProcessId();

// The test program's own executable.
std::filesystem::path SelfExecutable();

// Runs `argv` (the program first, found on PATH when it has no folder) to its
// end, with `extra` added to this process's environment; its exit status, or
// -1 when it did not start or did not end normally.
int RunToEnd(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& extra = {});

// Runs `body` in a child process that starts afresh: its own environment and
// once-per-process values, its own memory. Returns the text `body` returned,
// or nullopt when the child did not end normally (a crash, an abort).
//
// Where the system cannot fork, the child is this test program started again
// for the running test alone; there the test runs up to this call once more
// and the body then runs in place of the call, so everything the test does
// before it must be repeatable. One such call per test: in the copy, the
// calls before the one it was started for give nothing.
std::optional<std::string> InChild(const std::function<std::string()>& body);

// Whether the system's file names may be `name` (Windows refuses some
// characters, such as "?" and ":").
bool FileNameAllowed(const std::string& name);

// The most memory the process has held resident so far, in kilobytes.
std::size_t PeakResidentKilobytes();

}  // namespace kxtest
