// ReadIniString on a settings file of 1,000 keys, and a whole LoadSettings
// (eight reads, the run counter's write, the login address), both against
// files in a private temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/ini.h"
#include "app/settings.h"
#include "app/text.h"

namespace {

std::string g_root;

std::wstring ThousandKeyFile() {
  static const std::wstring path = [] {
    const std::string file = g_root + "/thousand.ini";
    FILE* f = std::fopen(file.c_str(), "w");
    // Ten sections of a hundred keys, values of typical length.
    for (int s = 0; s < 10; ++s) {
      std::fprintf(f, "[Section%d]\n", s);
      for (int k = 0; k < 100; ++k) {
        std::fprintf(f, "Key%03d=http://download.example/path/%d/%d/file.ini\n", s * 100 + k, s, k);
      }
    }
    std::fclose(f);
    return app::AnsiToWide(file);
  }();
  return path;
}

// Arg 0: the first key; 1: a key in the middle; 2: the last key; 3: a key
// that is not there (the whole file is read).
void BM_ReadIniString1000Keys(benchmark::State& state) {
  const std::wstring file = ThousandKeyFile();
  struct Target {
    const wchar_t* section;
    const wchar_t* key;
  };
  const Target targets[] = {{L"Section0", L"Key000"},
                            {L"Section5", L"Key550"},
                            {L"Section9", L"Key999"},
                            {L"Section9", L"Missing"}};
  const Target& t = targets[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::ReadIniString(t.section, t.key, L"default", file));
  }
}
BENCHMARK(BM_ReadIniString1000Keys)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_LoadSettings(benchmark::State& state) {
  app::Settings settings;
  for (auto _ : state) {
    app::LoadSettings(settings, L"launcher", [](const std::wstring&) { return std::wstring(); });
    benchmark::DoNotOptimize(settings.LoginUrl);
  }
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/appcore-bench-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return 1;
  g_root = dir;
  setenv("HOME", dir, 1);
  setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
  unsetenv("QUENMOOR_DEPLOYMENT");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
  return 0;
}
