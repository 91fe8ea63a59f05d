#pragma once
// The in-memory services of one workstation, installed as the ones the modules use for as long as
// the object lives: a registry, a desktop (windows and processes), files, the single-instance lock,
// a clock and a random source. The shell is each test's own choice. Test fixtures derive from it, so that the
// services are in place before anything of the fixture's own is made.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory/memory_autostart_services.h"
#include "platform/memory/memory_desktop.h"
#include "platform/memory/memory_files.h"
#include "platform/memory/memory_registry.h"
#include "platform/memory/memory_scheduled_tasks.h"
#include "platform/memory/memory_single_instance.h"
#include "platform/memory/memory_startup_folders.h"
#include "platform/memory/memory_user_hives.h"
#include "platform/random.h"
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
  TCountingRandom random_;
  TScopedService<TRandom, &InstallRandom> installed_random_{random_};
  // The caller is an administrator who is not the system, unless a test says otherwise.
  TMemoryUserHives user_hives_{registry_};
  TScopedService<TUserHives, &InstallUserHives> installed_user_hives_{user_hives_};
};

// The places besides the registry that a program starts from (the Startup folders, the Task
// Scheduler, the service manager), in memory and installed for as long as the object lives: no
// folder, task or service until a test adds them. One made inside a test stands in for the
// fixture's until it goes.
struct TMemoryOtherSources {
  TMemoryStartupFolders folders;
  TScopedService<TStartupFolders, &InstallStartupFolders> installed_folders{folders};
  TMemoryScheduledTasks tasks;
  TScopedService<TScheduledTasks, &InstallScheduledTasks> installed_tasks{tasks};
  TMemoryAutostartServices services;
  TScopedService<TAutostartServices, &InstallAutostartServices> installed_services{services};
};
