// Shows what the running setup program's form holds, for scripts/run on a machine without a
// display: waits until the form is ready, prints its fields and list rows, or closes it.
//   show_form print   waits up to 60 s for the form, prints it; exit 1 when there is none
//   show_form close   closes the form
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
#include "setup_form/form1.h"
#include "tests/e2e/form_driver.h"

namespace {

using namespace std::chrono_literals;

HWND FindForm() { return ::FindWindowA("OrvellaForm", std::string(kForm1Caption).c_str()); }

void PrintList(const char* heading, HWND list) {
  const std::vector<std::string> rows = ListRows(list);
  std::printf("%s (%zu rows)\n", heading, rows.size());
  for (const std::string& row : rows) std::printf("    %s\n", row.c_str());
}

int Print() {
  HWND form = nullptr;
  if (!WaitUntil([&] { return (form = FindForm()) != nullptr && ::IsWindowVisible(form); }, 60s)) {
    std::fprintf(stderr, "The setup form did not appear.\n");
    return 1;
  }
  DWORD process_id = 0;
  const DWORD thread_id = ::GetWindowThreadProcessId(form, &process_id);
  HWND edit = ::GetDlgItem(form, kEdit1);
  // Ready: the first activation has put the focus on the server field, or stopped at an error box.
  WaitUntil([&] { return FocusOf(thread_id) == edit || FindProcessWindow(process_id, "#32770", {}) != nullptr; },
            30s);
  if (HWND box = FindProcessWindow(process_id, "#32770", {})) {
    std::printf("Message box \"%s\": %s\n", WindowText(box).c_str(), WindowText(::GetDlgItem(box, 0xFFFF)).c_str());
  }

  RECT frame{};
  ::GetWindowRect(form, &frame);
  std::printf("Window \"%s\" at %ldx%ld+%ld+%ld\n", WindowText(form).c_str(), frame.right - frame.left,
              frame.bottom - frame.top, frame.left, frame.top);
  std::printf("%s %s\n", WindowText(::GetDlgItem(form, kLabel1)).c_str(), WindowText(edit).c_str());
  std::printf("%s %s\n", WindowText(::GetDlgItem(form, kLabel2)).c_str(),
              WindowText(::GetDlgItem(form, kPort)).c_str());
  PrintList(WindowText(::GetDlgItem(form, kLabel5)).c_str(), ::GetDlgItem(form, kBanlist));
  PrintList(WindowText(::GetDlgItem(form, kLabel4)).c_str(), ::GetDlgItem(form, kKeeplist));
  std::printf("Buttons: [%s] [%s] [%s] [%s]\n", WindowText(::GetDlgItem(form, kButton2)).c_str(),
              WindowText(::GetDlgItem(form, kButton3)).c_str(), WindowText(::GetDlgItem(form, kButton4)).c_str(),
              WindowText(::GetDlgItem(form, kButton1)).c_str());
  std::printf("Install folder: %s\n", WindowText(::GetDlgItem(form, kLabel3)).c_str());
  return 0;
}

int Close() {
  HWND form = FindForm();
  if (form == nullptr) return 1;
  ::PostMessageA(form, WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "print";
  if (command == "print") return Print();
  if (command == "close") return Close();
  std::fprintf(stderr, "usage: show_form print|close\n");
  return 2;
}
