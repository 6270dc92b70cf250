/*
 * Publishes one borrowed engine pointer atomically; its installer must reset it before destroying
 * the engine.
 */
#include "platform/web_engine.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<WebEngine*> g_engine{nullptr};
}  // namespace

WebEngine* GetWebEngine() { return g_engine.load(); }
void SetWebEngine(WebEngine* engine) { g_engine.store(engine); }

}  // namespace platform
