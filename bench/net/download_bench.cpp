// Measures, in one run: a 256 MiB download over loopback through the pool
// and through the curl command-line tool from the same server (best of
// several alternating runs), the resident memory the pool's transfer adds,
// and the CPU time and wake-ups of an idle pool.
//
// Usage: net_download_bench [idle seconds, default 25]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/text.h"
#include "net/download_pool.h"

namespace {

using Clock = std::chrono::steady_clock;
// The body length, 268,435,456 bytes. The speeds printed for each run divide a literal 256 MiB by
// the time, so that number has to change with this one.
constexpr std::size_t kSize = 256u << 20;
constexpr int kRuns = 5;

// Finds the VmRSS line of this process's status and skips its six-character label; stol passes
// over the padding and stops at the unit. Gives 0 when the line is missing.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The ids of the threads alive in this process now, as text. Main takes one set before and one
// after the idle pool starts, and the difference is that pool's workers.
std::set<std::string> Threads() {
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

// The search text matches both the voluntary and the nonvoluntary line, so the total is their sum
// since the thread began. Callers need the difference of two readings.
long ContextSwitches(const std::string& tid) {
  std::ifstream status("/proc/self/task/" + tid + "/status");
  std::string line;
  long total = 0;
  while (std::getline(status, line)) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// User plus system time. RUSAGE_SELF covers every thread of this process, the server thread
// included; RUSAGE_CHILDREN covers children that have ended and been waited for.
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Carries one download's outcome from the pool's callback to main. It lives on main's stack for
// one run, so main must not leave that run before finished is set. The lock guards finished and
// result; the two counters are atomic because progress updates them without it.
struct Waiter {
  std::mutex lock;
  std::condition_variable cv;
  bool finished = false;
  std::int32_t result = 0;
  std::atomic<long> peakKiB{0};
  std::atomic<long> blocks{0};

  static void Callback(void* context, std::int32_t, std::int32_t event, std::int32_t result,
                       std::intptr_t) {
    auto* self = static_cast<Waiter*>(context);
    if (event == net::DL_EVENT_PROGRESS) {
      // Sample now and then; reading /proc on every block would cost more
      // than the block.
      if (self->blocks++ % 256 == 0) {
        // Blocks 0, 256, 512 and so on are sampled, so a brief peak between two samples can be
        // missed.
        self->peakKiB = std::max(self->peakKiB.load(), ResidentKiB());
      }
      return;
    }
    if (event != net::DL_EVENT_FINISHED) return;
    // Notifying under the lock keeps main from returning from its wait, and ending this Waiter's
    // life, before notify_all has been called.
    const std::lock_guard guard(self->lock);
    self->finished = true;
    self->result = result;
    self->cv.notify_all();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 25;
  // The curl child inherits this environment, and a proxy named there could take the request away
  // from the loopback server. This comes before any thread is started, since changing the
  // environment is not thread-safe.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY"}) unsetenv(name);

  std::string folder = (std::filesystem::temp_directory_path() / "kx-net-bench-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the string must be writable and the file
  // path is built afterwards.
  if (!mkdtemp(folder.data())) return 1;
  const std::string file = folder + "/big.bin";

  // A plain server that sends the body from one small buffer with large
  // writes, so the server is not what limits either client and adds no
  // memory that grows with the transfer.
  static std::vector<char> pattern(1 << 20);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 31);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at 0, so bind picks a free one and getsockname reads it back for the URL.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 1;
  }
  const int port = ntohs(address.sin_port);
  std::atomic<bool> serving{true};
  std::thread server([&] {
    while (serving) {
      // Connections are served one after another on this thread. When accept fails, the loop goes
      // back to test serving, which is how the thread ends.
      const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buffer[4096];
      // Reads up to the blank line that ends the request headers. What was asked for is not looked
      // at: each connection gets the same body.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) +
                               "\r\nConnection: close\r\n\r\n";
      // MSG_NOSIGNAL turns a client that hung up into a failed send instead of a SIGPIPE that
      // would end the benchmark.
      bool ok = send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
      // Each send starts again at the front of the pattern, even after a partial one, so the
      // body's bytes depend on how the sends were split. The checks below therefore compare the
      // file's size, not its content.
      for (std::size_t sent = 0; ok && sent < kSize;) {
        const ssize_t n =
            send(fd, pattern.data(), std::min(pattern.size(), kSize - sent), MSG_NOSIGNAL);
        ok = n > 0;
        sent += ok ? static_cast<std::size_t>(n) : 0;
      }
      close(fd);
    }
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

  net::CDownloadPool pool;
  pool.Start();
  double bestPool = 1e9;
  double bestCurl = 1e9;
  long growthKiB = 0;
  // Server and client together, so the two are comparable.
  double bestPoolCpu = 1e9;
  double bestCurlCpu = 1e9;
  for (int run = 0; run <= kRuns; ++run) {
    // Run 0 warms up both sides and is not counted.
    Waiter waiter;
    net::DownloadRequest request;
    request.strUrl = app::AnsiToWide(url);
    request.strFile = app::AnsiToWide(file);
    request.pfnCallback = &Waiter::Callback;
    request.pContext = &waiter;
    request.maxBytes = net::kInstallerMaxBytes;
    request.timeLimit = net::kInstallerTimeLimit;
    const long before = ResidentKiB();
    // Starting the peak at the level before the transfer keeps the growth from being negative.
    waiter.peakKiB = before;
    double cpu = CpuSeconds();
    auto start = Clock::now();
    pool.AddRequest(request);
    {
      std::unique_lock lock(waiter.lock);
      // The condition is tested before sleeping, so a download that finished before main got here
      // is not missed.
      waiter.cv.wait(lock, [&] { return waiter.finished; });
    }
    const double poolSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double poolCpu = CpuSeconds() - cpu;
    // file_size throws when the file does not exist, so it is asked only after the pool has
    // reported success.
    const bool poolOk = waiter.result == net::DL_OK && std::filesystem::file_size(file) == kSize;
    std::filesystem::remove(file);

    // The server runs in this process but curl runs in a child, so both counters are added. The
    // children's figure grows over all runs, hence the subtraction afterwards.
    cpu = CpuSeconds() + CpuSeconds(RUSAGE_CHILDREN);
    start = Clock::now();
    // The time taken for curl includes starting the shell and the tool.
    const std::string command = "curl -s -o '" + file + "' '" + url + "'";
    const bool curlOk =
        std::system(command.c_str()) == 0 && std::filesystem::file_size(file) == kSize;
    const double curlSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double curlCpu = CpuSeconds() + CpuSeconds(RUSAGE_CHILDREN) - cpu;
    std::filesystem::remove(file);
    if (!poolOk || !curlOk) {
      std::fprintf(stderr, "download failed (pool %d, curl %d)\n", poolOk, curlOk);
      return 1;
    }
    if (run == 0) continue;
    bestPool = std::min(bestPool, poolSeconds);
    bestCurl = std::min(bestCurl, curlSeconds);
    // Times keep their best run, but memory keeps its worst one.
    growthKiB = std::max(growthKiB, waiter.peakKiB.load() - before);
    bestPoolCpu = std::min(bestPoolCpu, poolCpu);
    bestCurlCpu = std::min(bestCurlCpu, curlCpu);
    std::printf(
        "run %d: pool %.3f s (%.0f MiB/s, CPU %.3f s), curl tool %.3f s (%.0f MiB/s, CPU %.3f s)\n",
        run, poolSeconds, 256 / poolSeconds, poolCpu, curlSeconds, 256 / curlSeconds, curlCpu);
  }
  std::printf("best of %d: pool %.3f s, curl tool %.3f s, pool/curl time %.2f\n", kRuns, bestPool,
              bestCurl, bestPool / bestCurl);
  std::printf("best CPU (server and client): pool %.3f s, curl tool %.3f s\n", bestPoolCpu,
              bestCurlCpu);
  std::printf("resident memory growth during the pool's transfer: %ld KiB (limit 2048)\n",
              growthKiB);
  pool.Stop();
  // Clearing the flag first lets the thread that shutdown wakes from accept see it and leave;
  // without the shutdown, join could wait forever. The listener is closed once no thread uses it.
  serving = false;
  shutdown(listener, SHUT_RDWR);
  server.join();
  close(listener);

  // An idle pool: only its two workers run; they should sleep between their
  // ten-second wakes.
  const auto threadsBefore = Threads();
  net::CDownloadPool idle;
  idle.Start();
  // Gives the workers time to start and settle, so that their start-up is not counted as idle
  // activity.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<std::string> workers;
  for (const auto& tid : Threads()) {
    if (!threadsBefore.count(tid)) workers.push_back(tid);
  }
  std::vector<long> switchesBefore;
  for (const auto& tid : workers) switchesBefore.push_back(ContextSwitches(tid));
  const double cpuBefore = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double cpuIdle = CpuSeconds() - cpuBefore;
  std::printf("idle pool over %d s: %zu worker threads, process CPU %.3f ms\n", idleSeconds,
              workers.size(), cpuIdle * 1000);
  for (std::size_t i = 0; i < workers.size(); ++i) {
    std::printf("  worker %zu: %ld context switches (wakes)\n", i,
                ContextSwitches(workers[i]) - switchesBefore[i]);
  }
  idle.Stop();
  std::filesystem::remove_all(folder);
  // Exits with 0 when the pool's best time is no longer than curl's and the growth is under 2048
  // KiB, and with 2 when either goal is missed; 1 means a failed setup or download.
  return bestPool <= bestCurl * 1.0 && growthKiB < 2048 ? 0 : 2;
}
