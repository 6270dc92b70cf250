// What both web benchmarks share: a local page server, the process tree's
// memory, timing and the report line.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace webbench {

// Serves a small page on 127.0.0.1 (addressed as localhost) at a free port.
class LocalPages {
 public:
  LocalPages();
  ~LocalPages();
  std::string Url(int round) const;

 private:
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
};

// Proportional set size of this process and all its descendants, in kB.
long TreePssKb();

// Runs the GLib main loop until `done` holds; false after `limit`.
bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit);

double Milliseconds(std::chrono::steady_clock::duration d);
double Median(std::vector<double> values);

// Prints one result line: name, cold and warm navigate times, PSS.
void Report(const char* name, double coldMs, const std::vector<double>& warmMs, long pssKb);

}  // namespace webbench
