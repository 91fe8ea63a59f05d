#pragma once
// The real scheduled-task service, over Task Scheduler 2.0. Built only for Windows.
#include "platform/scheduled_tasks.h"

class TWin32ScheduledTasks final : public TScheduledTasks {
 public:
  TScheduledTaskList Read() const override;
  TSystemError SetEnabled(std::string_view path, bool enabled) override;
};
