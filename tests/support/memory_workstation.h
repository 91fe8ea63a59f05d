#pragma once
// The in-memory services of one workstation, installed as the ones the modules use for as long as
// the object lives: a registry, a desktop (windows and processes), files, the single-instance lock
// and a clock. The shell is each test's own choice. Test fixtures derive from it, so that the
// services are in place before anything of the fixture's own is made.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory/memory_desktop.h"
#include "platform/memory/memory_files.h"
#include "platform/memory/memory_registry.h"
#include "platform/memory/memory_single_instance.h"
#include "platform/single_instance.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/scoped_service.h"

class TMemoryWorkstation {
 protected:
  TMemoryRegistry registry_;
  TScopedRegistry installed_registry_{registry_};
  TMemoryDesktop desktop_;
  TScopedDesktop installed_desktop_{desktop_};
  TMemoryFiles files_;
  TScopedService<TFiles, &InstallFiles> installed_files_{files_};
  TMemorySingleInstance system_;
  TScopedService<TSingleInstance, &InstallSingleInstance> installed_system_{system_};
  TFixedClock clock_;
  TScopedService<TClock, &InstallClock> installed_clock_{clock_};
};
