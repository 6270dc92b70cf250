// Costs of the statistics work a run does once: the digests, the identity
// readers on this machine's /sys, and the internet-cafe test over /proc.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/linux/sysfs_machine_info.h"
#include "platform/linux/system_keys_xdg.h"
#include "stats/machine_identity.h"
#include "stats/md5.h"
#include "stats/netcafe.h"

namespace {

void BM_Md5(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(stats::Md5(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Md5Hex_MachineText(benchmark::State& state) {
  const std::wstring text(127, L'A');
  for (auto _ : state) benchmark::DoNotOptimize(stats::Md5Hex(text));
}
BENCHMARK(BM_Md5Hex_MachineText);

// A fresh identity each time, so the processor reading is not cached.
void BM_MachineIdText(benchmark::State& state) {
  platform::linux_fs::SysfsMachineInfo info;
  for (auto _ : state) {
    stats::MachineIdentity identity(info);
    benchmark::DoNotOptimize(identity.GetMachineIdText());
  }
}
BENCHMARK(BM_MachineIdText)->Unit(benchmark::kMicrosecond);

void BM_ProcessNames(benchmark::State& state) {
  platform::linux_fs::SysfsMachineInfo info;
  std::size_t count = 0;
  for (auto _ : state) {
    const auto names = info.RunningProcessNames();
    count = names ? names->size() : 0;
    benchmark::DoNotOptimize(count);
  }
  state.counters["names"] = static_cast<double>(count);
}
BENCHMARK(BM_ProcessNames)->Unit(benchmark::kMicrosecond);

// No trace on this machine: all 30 tests run, 11 of them over /proc.
void BM_DetectNetcafe(benchmark::State& state) {
  platform::linux_fs::SysfsMachineInfo info;
  const platform::linux_fs::XdgSystemKeys keys;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stats::DetectNetcafe(keys, info, L"netbar.example"));
  }
}
BENCHMARK(BM_DetectNetcafe)->Unit(benchmark::kMillisecond);

}  // namespace
