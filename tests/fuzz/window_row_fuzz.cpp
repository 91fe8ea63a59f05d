// The window row over any executable name, window text and class name: the snapshot's row of a
// window and the startup list's "exe-caption-class" row.
//
// Properties: the snapshot keeps each text up to its first NUL and at most kMaxWindowText bytes,
// cut after a whole character (a text that is UTF-8 stays UTF-8), the executable name up to its first NUL and upper-cased, and handles and ids exactly; its seven
// text lists say the same; the list row joins the three with "-" in small letters and changes no
// other byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ProcessViewer/process_viewer.h"
#include "platform/memory/memory_desktop.h"
#include "platform/text.h"
#include "setup_form/form1.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scoped_service.h"

namespace {

// Whether `kept` is what a row keeps of `text`: all of it up to its first NUL when that fits the
// bound; else a part of at most the bound that stops short of it only by a character cut off.
bool KeptOf(std::string_view kept, std::string_view text) {
  const std::string_view whole = UpToNul(text);
  if (whole.size() <= kMaxWindowText) return kept == whole;
  const std::string_view bound = whole.substr(0, kMaxWindowText);
  return kept.size() == WholeUtf8Prefix(bound) && bound.starts_with(kept) && (!IsUtf8(whole) || IsUtf8(kept));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  TWindowInfo window;
  window.handle = input.ConsumeIntegral<std::uint32_t>();
  window.thread_id = input.ConsumeIntegral<std::uint32_t>();
  window.process_id = input.ConsumeIntegral<std::uint32_t>();
  window.visible = input.ConsumeBool();
  const bool process_listed = input.ConsumeBool();
  const std::string exe_name = input.ConsumeRandomLengthString(600);
  window.text = input.ConsumeRandomLengthString(1200);
  window.class_name = input.ConsumeRemainingBytesAsString();

  TMemoryDesktop desktop;
  TScopedService<TWindows, &InstallWindows> windows(desktop);
  TScopedService<TProcesses, &InstallProcesses> processes(desktop);
  if (process_listed) desktop.AddProcess(window.process_id, exe_name);
  const std::uint32_t handle = desktop.AddWindow(window);
  const auto added = desktop.ReadWindow(handle);
  Check(added.has_value(), "the added window can be read");

  RefreshProcessList();
  Check(ProcessList().size() == 1, "one window gives one row");
  const TProcessInfo& row = ProcessList().front();
  const std::string exe = process_listed ? ToUpperAscii(UpToNul(exe_name)) : std::string();
  Check(row.ExeName == exe, "the executable name is kept up to its first NUL, upper-cased");
  Check(KeptOf(row.Caption, window.text),
        "the text is kept up to its first NUL, at most kMaxWindowText bytes, whole characters");
  Check(KeptOf(row.ClassName, window.class_name), "the class name is kept as the text is");
  Check(row.Handle == handle && row.ThreadId == added->thread_id && row.ProcessId == window.process_id &&
            row.Visible == window.visible,
        "handles, ids and visibility are kept exactly");
  Check(ExeNameList().front() == row.ExeName && CaptionList().front() == row.Caption &&
            ClassNameList().front() == row.ClassName && VisibleList().front() == (row.Visible ? "1" : "0") &&
            HandleList().front() == std::to_string(row.Handle) &&
            ThreadIdList().front() == std::to_string(row.ThreadId) &&
            ProcessIdList().front() == std::to_string(row.ProcessId),
        "the text lists describe the row");

  const std::string list_row = WindowRow(row);
  Check(list_row == ToLowerAscii(exe + "-" + row.Caption + "-" + row.ClassName), "the row joins the three texts");
  Check(!HasUpperAscii(list_row), "the row holds no capital letter");
  return 0;
}
