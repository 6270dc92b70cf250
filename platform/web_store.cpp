/*
 * Shares one store pointer between threads through atomic loads and stores, without owning it.
 */
#include "platform/web_store.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<WebStore*> g_store{nullptr};
}  // namespace

WebStore* GetWebStore() { return g_store.load(); }
void SetWebStore(WebStore* store) { g_store.store(store); }

}  // namespace platform
