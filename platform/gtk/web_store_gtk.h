// The web store on WebKit's website data manager.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/web_store.h"

namespace platform::gtk {

// The store keeps its own reference to `manager`. Create it on the UI
// thread: that is where the store runs its work.
std::unique_ptr<WebStore> CreateWebStore(WebKitWebsiteDataManager* manager);

}  // namespace platform::gtk
