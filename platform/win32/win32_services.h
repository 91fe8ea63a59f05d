#pragma once
// Every real platform service a program of the product uses, installed as the ones the modules
// use for as long as this object lives. Windows only. It must outlive every thread that uses a
// service: the program makes it before anything that starts one, so that it goes after all of
// them were joined (a reader still running at its end would meet no service, and abort).
#include "platform/win32/win32_autostart_services.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_random.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_scheduled_tasks.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/win32_startup_folders.h"
#include "platform/win32/win32_user_hives.h"
#include "platform/win32/win32_windows.h"

class TWin32Services {
 public:
  TWin32Services() {
    InstallRegistry(&registry);
    InstallWindows(&windows);
    InstallProcesses(&processes);
    InstallFiles(&files);
    InstallShell(&shell);
    InstallSingleInstance(&single_instance);
    InstallClock(&clock);
    InstallRandom(&random);
  }
  ~TWin32Services() {
    InstallRandom(nullptr);
    InstallClock(nullptr);
    InstallSingleInstance(nullptr);
    InstallShell(nullptr);
    InstallFiles(nullptr);
    InstallProcesses(nullptr);
    InstallWindows(nullptr);
    InstallRegistry(nullptr);
  }
  TWin32Services(const TWin32Services&) = delete;
  TWin32Services& operator=(const TWin32Services&) = delete;

  TWin32Registry registry;
  TWin32Files files;
  TWin32Shell shell;
  TWin32SingleInstance single_instance;
  TWin32Windows windows;
  TWin32Processes processes;
  TWin32Clock clock;
  TWin32Random random;
};

// The services only the console program's inventory reads: every other place a program starts
// from, and the user hives. Kept apart so that the form, which never reads them, does not load the Task Scheduler's
// COM libraries at its start. Made after TWin32Services, it goes before it.
class TWin32InventoryServices {
 public:
  TWin32InventoryServices() {
    InstallStartupFolders(&startup_folders);
    InstallScheduledTasks(&scheduled_tasks);
    InstallAutostartServices(&autostart_services);
    InstallUserHives(&user_hives);
  }
  ~TWin32InventoryServices() {
    InstallUserHives(nullptr);
    InstallAutostartServices(nullptr);
    InstallScheduledTasks(nullptr);
    InstallStartupFolders(nullptr);
  }
  TWin32InventoryServices(const TWin32InventoryServices&) = delete;
  TWin32InventoryServices& operator=(const TWin32InventoryServices&) = delete;

  TWin32StartupFolders startup_folders;
  TWin32ScheduledTasks scheduled_tasks;
  TWin32AutostartServices autostart_services;
  // Every user's hive, as the system or with /allusers; it unloads what it loaded at a console stop.
  TWin32UserHives user_hives;
};
