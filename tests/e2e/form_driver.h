#pragma once
// Drives the real orvella-setup.exe from another process, through window messages, as an
// operator would through its window. Windows only.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
#include "tests/support/child_process.h"
#include "tests/support/focus.h"
#include "tests/support/wait.h"

// A program started by the driver; killed when the object goes and it still runs.
using TRunningProgram = TChildProcess;

// The setup program, started as an operator starts it. It ends with 0 on every path, so a start
// that Wine ended with another code before the program ran is made once more.
TChildProcess StartSetupProgram(const std::string& path);

// What a stand-in workstation program (tests/programs/fake_workstation.cpp) recorded in
// "<its path>.ran": when its process was created, and its command line.
struct TRan {
  unsigned long long created_at = 0;
  std::string command_line;
};
// Waits until the stand-in at the path has left its record, and reads it.
std::optional<TRan> WaitForRun(const std::string& program_path, std::chrono::milliseconds timeout);

// A visible top-level window of the process with this class (or any class) and text.
HWND FindProcessWindow(DWORD process_id, const char* class_name, const std::optional<std::string>& text,
                       bool visible_only = true);
HWND WaitForProcessWindow(DWORD process_id, const char* class_name, const std::optional<std::string>& text,
                          std::chrono::milliseconds timeout);

// Texts and rows as ANSI bytes; the wide messages are the ones that cross processes under Wine.
std::string WindowText(HWND window);
void SetWindowTextTo(HWND window, const std::string& text);
std::vector<std::string> ListRows(HWND list);
void AddListRow(HWND list, const std::string& row);
void SelectListRow(HWND list, int index);
// Selects the row and double-clicks it, so that the list box itself reports the double click;
// returns when the double click has been handled.
void DoubleClickListRow(HWND list, int index);
// Clicks and returns at once: the click may open a modal box.
void PostClick(HWND button);
// Clicks and waits until the click is handled.
void Click(HWND button);

// A message box of the process: its text, caption and OK button.
struct TMessageBoxSeen {
  HWND window = nullptr;
  std::string text;
  std::string caption;
  bool has_icon = false;
};
std::optional<TMessageBoxSeen> WaitForMessageBox(DWORD process_id, std::chrono::milliseconds timeout);
void PressOk(const TMessageBoxSeen& box);
