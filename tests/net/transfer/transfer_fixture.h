// The fixture of the transfer tests: one worker, its events recorded, and
// a private folder for the files it writes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/handoff.h"
#include "net/download_request.h"
#include "net/http_downloader.h"
#include "tests/net/support/servers.h"

namespace nettest {

// Letters that step by 7 through the alphabet: a, h, o, v, c and so on. As 7 and 26 share no
// factor, the pattern repeats after 26 bytes, so most lost or shifted pieces show up in a
// comparison.
inline std::string Pattern(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
  return body;
}

struct Event {
  std::int32_t tag;
  std::int32_t event;
  std::int32_t result;
  std::intptr_t argument;
};

class TransferTest : public testing::Test {
 protected:
  TransferTest() {
    nettest::ClearProxyEnvironment();
    limits.lowSpeedTime = std::chrono::seconds(1);
  }

  void SetUp() override { RecreateWorker(); }

  // Tests that change limits call this afterwards, since the worker gets them at construction.
  void RecreateWorker() {
    worker = std::make_unique<net::HTTPDownloader>(nullptr, limits, &handOff);
    worker->Thread().SetStop(false);
  }

  // Static so that it fits a plain function pointer; the context carries the fixture back. The
  // event is stored before the hook runs, so a hook can already see it.
  static void Record(void* context, std::int32_t tag, std::int32_t event, std::int32_t result,
                     std::intptr_t argument) {
    auto* self = static_cast<TransferTest*>(context);
    self->events.push_back({tag, event, result, argument});
    if (self->onEvent) self->onEvent();
  }

  net::DownloadRequest Request(const std::wstring& url, const std::wstring& file) {
    net::DownloadRequest request;
    request.strUrl = url;
    request.strFile = file;
    request.pfnCallback = &TransferTest::Record;
    request.pContext = this;
    request.nTag = 42;
    // Above every body served here; the cap has cases of its own.
    request.maxBytes = 4 << 20;
    return request;
  }

  // The request is a local copy, so a file name the worker fills in is lost. Tests that need it
  // call the worker directly.
  std::int32_t Download(const std::wstring& url, const std::wstring& file) {
    net::DownloadRequest request = Request(url, file);
    return worker->Download(request);
  }

  kxtest::TempDir dir{"kx-net"};
  // Declared before the worker, which is given its address, and therefore destroyed after it.
  app::HandOff handOff;
  net::TransferLimits limits;
  std::unique_ptr<net::HTTPDownloader> worker;
  std::vector<Event> events;
  std::function<void()> onEvent;
};

}  // namespace nettest
