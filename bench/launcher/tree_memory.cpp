// The memory of a group of processes, two ways: the sum of their PSS (each
// shared page divided among all its users, inside the group or not), and
// the distinct physical pages they map between them (each page once,
// however many of them map it), read from /proc/PID/pagemap. Page frame
// numbers are shown only to a process with CAP_SYS_ADMIN, so the second
// figure needs root.
//
// Usage: bench_tree_memory PID...
// Prints one line: "processes N pss_kib P distinct_kib D swapped_kib S";
// swapped pages are not in D. Exit status 1 when a mapped page's frame
// number cannot be read, 2 on bad arguments.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kPresent = 1ull << 63;
constexpr std::uint64_t kSwapped = 1ull << 62;
constexpr std::uint64_t kFrameMask = (1ull << 55) - 1;

struct Totals {
  int processes = 0;
  long long pssKib = 0;
  long long swappedPages = 0;
  std::vector<std::uint64_t> frames;
  bool framesHidden = false;
};

long long PssKib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atoll(line.c_str() + 4);
  }
  return 0;
}

// The address ranges of `pid` that hold resident pages, from its smaps:
// walking only those keeps the huge reserved and untouched ranges a web
// process maps out of the page map reads.
std::vector<std::pair<std::uint64_t, std::uint64_t>> ResidentRanges(int pid) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  while (std::getline(in, line)) {
    unsigned long long from = 0;
    unsigned long long to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2) {
      start = from;
      end = to;
      continue;
    }
    if (line.rfind("Rss:", 0) == 0 && std::atoll(line.c_str() + 4) > 0) {
      ranges.emplace_back(start, end);
    }
  }
  return ranges;
}

void AddFrames(int pid, Totals& totals) {
  const std::string path = "/proc/" + std::to_string(pid) + "/pagemap";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const std::uint64_t pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::vector<std::uint64_t> entries(4096);
  for (const auto& [start, end] : ResidentRanges(pid)) {
    for (std::uint64_t page = start / pageSize; page < end / pageSize;) {
      const std::uint64_t count = std::min<std::uint64_t>(entries.size(), end / pageSize - page);
      const ssize_t got = pread(fd, entries.data(), count * sizeof entries[0],
                                static_cast<off_t>(page * sizeof entries[0]));
      if (got <= 0) break;
      const std::uint64_t read = static_cast<std::uint64_t>(got) / sizeof entries[0];
      for (std::uint64_t i = 0; i < read; ++i) {
        const std::uint64_t entry = entries[i];
        if ((entry & kPresent) != 0) {
          const std::uint64_t frame = entry & kFrameMask;
          if (frame == 0) totals.framesHidden = true;
          totals.frames.push_back(frame);
        } else if ((entry & kSwapped) != 0) {
          ++totals.swappedPages;
        }
      }
      page += read;
    }
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PID...\n", argv[0]);
    return 2;
  }
  Totals totals;
  for (int i = 1; i < argc; ++i) {
    const int pid = std::atoi(argv[i]);
    if (pid <= 0) return 2;
    // A process that ended meanwhile adds nothing.
    if (access(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), R_OK) != 0) continue;
    ++totals.processes;
    totals.pssKib += PssKib(pid);
    AddFrames(pid, totals);
  }
  if (totals.framesHidden) {
    std::fprintf(stderr, "page frame numbers are hidden: run as root\n");
    return 1;
  }
  std::sort(totals.frames.begin(), totals.frames.end());
  const auto distinct = std::unique(totals.frames.begin(), totals.frames.end());
  const long long pageKib = sysconf(_SC_PAGESIZE) / 1024;
  std::printf("processes %d pss_kib %lld distinct_kib %lld swapped_kib %lld\n", totals.processes,
              totals.pssKib, static_cast<long long>(distinct - totals.frames.begin()) * pageKib,
              totals.swappedPages * pageKib);
  return 0;
}
