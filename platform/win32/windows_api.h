#pragma once
// The one place that includes <windows.h>. Only platform/win32/ and the program's entry include
// this header; the portable core never does.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
