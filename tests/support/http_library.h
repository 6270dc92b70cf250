// cpp-httplib for the tests' loopback servers and clients. On Windows it
// brings <windows.h>, whose macros would rename the platform interfaces'
// names in every header after it; the fence takes them back.
#pragma once

#include <httplib.h>

#ifdef _WIN32
#include "platform/windows/names_fence.h"
#endif
