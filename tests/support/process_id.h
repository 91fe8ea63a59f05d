#pragma once
// The test process's id, to keep scratch names of concurrent test runs apart.
unsigned long CurrentProcessId();
