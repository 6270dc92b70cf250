/*
 * Reads the processor's identification registers on one fixed processor, so that repeated readings
 * can be compared. The kernel's online list is parsed, the calling thread is pinned to the lowest
 * number in it, the instruction runs, and the thread's earlier processor set is put back. A
 * failure before the reading gives nothing.
 */
#include "platform/linux/cpuid.h"

#include <pthread.h>
#include <sched.h>

#include <charconv>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/linux/proc_text.h"

namespace platform::linux_fs {
namespace {

std::optional<int> ParseNumber(std::string_view text) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use without reporting an error, so the end is
  // compared too; "3x" would otherwise pass as 3.
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<CpuIdRegisters> ExecuteLeaf1() {
#if defined(__x86_64__) || defined(__i386__)
  CpuIdRegisters r;
  // Zero means the processor does not offer this leaf, and the registers are then not filled in.
  if (__get_cpuid(1, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) return std::nullopt;
  return r;
#else
  return std::nullopt;
#endif
}

}  // namespace

std::optional<std::set<int>> ParseCpuList(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  std::set<int> cpus;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    // Without a comma this takes all that is left. In "0-3,8" the first item gives 0 to 3, and "8"
    // has no dash, so it is its own last number.
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const auto dash = item.find('-');
    const auto first = ParseNumber(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : ParseNumber(item.substr(dash + 1));
    // The upper bound keeps each number within what a cpu_set_t can hold, as the CPU_SET macros
    // need, and limits the loop below.
    if (!first || !last || *last < *first || *last >= CPU_SETSIZE) return std::nullopt;
    for (int cpu = *first; cpu <= *last; ++cpu) cpus.insert(cpu);
  }
  return cpus;
}

std::optional<CpuIdRegisters> ReadCpuIdLeaf1OnFirstProcessor(const std::filesystem::path& sysRoot) {
  const auto onlineText = ReadFirstLine(sysRoot / "devices" / "system" / "cpu" / "online");
  if (!onlineText) return std::nullopt;
  const auto online = ParseCpuList(*onlineText);
  if (!online || online->empty()) return std::nullopt;

  const pthread_t self = pthread_self();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (pthread_getaffinity_np(self, sizeof allowed, &allowed) != 0) return std::nullopt;
  for (const int cpu : *online) {
    if (!CPU_ISSET(cpu, &allowed)) return std::nullopt;
  }

  cpu_set_t first;
  CPU_ZERO(&first);
  // The set is sorted and known not to be empty, so its first element is the lowest number.
  CPU_SET(*online->begin(), &first);
  // A reading on another processor would carry that processor's number and
  // so change the machine digest from run to run: give up instead.
  if (pthread_setaffinity_np(self, sizeof first, &first) != 0) return std::nullopt;
  // Let the scheduler move the thread before the reading.
  sched_yield();
  const auto registers = ExecuteLeaf1();
  // Runs whether or not the instruction gave a value, so the thread does not stay pinned after a
  // failed reading.
  pthread_setaffinity_np(self, sizeof allowed, &allowed);
  return registers;
}

}  // namespace platform::linux_fs
