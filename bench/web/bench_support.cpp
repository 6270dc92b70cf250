/*
 * Gives the web benchmarks a page to load, a way to wait for the browser and the numbers to print.
 * The page server answers on its own thread while the caller turns the GLib loop in Pump, so a
 * load can go on during the wait. Memory comes from /proc: the parent of each process is gathered
 * first, then the tree is walked down from this process and the shares are added up.
 */
#include "bench_support.h"

#include <dirent.h>
#include <glib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace webbench {

LocalPages::LocalPages() {
  http_.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!DOCTYPE html><html><head><title>Bench</title><style>body{font:14px sans-serif}"
        "</style></head><body><h1>Local page</h1><p>A small page with some text, a list "
        "and a form.</p><ul><li>one</li><li>two</li><li>three</li></ul><form><input "
        "name=q><button>Go</button></form></body></html>",
        "text/html; charset=utf-8");
  });
  // One request per connection, so stopping never waits for idle ones.
  http_.set_keep_alive_max_count(1);
  // Binding comes before the thread starts, so Url has a fixed port to name; the wait below keeps
  // the first request from arriving before the server runs.
  port_ = http_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { http_.listen_after_bind(); });
  while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop ends listen_after_bind, which lets the join return; destroying a std::thread that is still
// joinable would terminate the program.
LocalPages::~LocalPages() {
  http_.stop();
  thread_.join();
}

std::string LocalPages::Url(int round) const {
  return "http://localhost:" + std::to_string(port_) + "/page?round=" + std::to_string(round);
}

namespace {

// Gives 0 when the file cannot be read, as for a process that has just ended, so such a process
// adds nothing to the sum.
long PssOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

int ParentOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name stands in parentheses and may hold spaces or ")" itself, so the fields are
  // read from after the last one: "42 (a) b) S 7" gives state S and parent 7.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  int parent = -1;
  rest >> state >> parent;
  return parent;
}

}  // namespace

// PSS splits each shared page among the processes that map it, so adding it over the tree does not
// count shared memory twice.
long TreePssKb() {
  std::multimap<int, int> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const int pid = std::atoi(entry->d_name);
      if (pid > 0) children.emplace(ParentOf(pid), pid);
    }
    closedir(proc);
  }
  long total = 0;
  std::vector<int> todo = {static_cast<int>(getpid())};
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    total += PssOf(pid);
    const auto [first, last] = children.equal_range(pid);
    for (auto it = first; it != last; ++it) todo.push_back(it->second);
  }
  return total;
}

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Wakes the blocking iteration now and then so the limit is seen.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = true;
  // The condition is tested before the deadline, so one that already holds gives true without
  // turning the loop.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      held = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return held;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
  return values[values.size() / 2];
}

void Report(const char* name, double coldMs, const std::vector<double>& warmMs, long pssKb) {
  std::printf(
      "%-6s navigate->complete: cold %.1f ms, warm median %.1f ms (%zu runs); "
      "PSS with two views: %.1f MB\n",
      name, coldMs, Median(warmMs), warmMs.size(), pssKb / 1024.0);
  std::fflush(stdout);
}

}  // namespace webbench
