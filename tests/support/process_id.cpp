/*
 * Asks the operating system for the id, through GetCurrentProcessId on Windows and getpid
 * elsewhere.
 */
#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/win32/windows_api.h"
unsigned long CurrentProcessId() { return ::GetCurrentProcessId(); }
#else
#include <unistd.h>
unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }
#endif
