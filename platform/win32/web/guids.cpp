// Interface and command-group identifiers the system's import libraries do
// not carry: defined here, once, from the headers that declare them.
#include <windows.h>
// The headers' identifiers become definitions after <initguid.h>.
#include <initguid.h>
// These two, after it.
#include <downloadmgr.h>
#include <mshtmhst.h>
