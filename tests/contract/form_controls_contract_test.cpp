// What the form's handlers rely on from its controls, checked on every implementation: the
// in-memory controls and a real window built from a table.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory/memory_form.h"
#include "platform/ui.h"

#ifdef _WIN32
#include "platform/win32/win32_form.h"
#include "platform/win32/windows_api.h"
#include "tests/support/focus.h"

#include <commctrl.h>
#endif

namespace {

using TRows = std::vector<std::string>;

constexpr TControlId kEdit = 1001;
constexpr TControlId kList = 1002;
constexpr TControlId kLabel = 1003;

constexpr std::array<TControlLayout, 3> kControls{{
    {.id = kEdit, .kind = TControlKind::Edit, .left = 4, .top = 4, .width = 120, .height = 21, .text = "start",
     .tab_stop = true},
    {.id = kList, .kind = TControlKind::ListBox, .left = 4, .top = 30, .width = 200, .height = 100, .tab_stop = true,
     .tooltip = "a tip", .row_height = 13},
    {.id = kLabel, .kind = TControlKind::Label, .left = 4, .top = 140, .width = 200, .height = 13, .text = "-",
     .centred = true},
}};

constexpr TFormLayout kLayout{.caption = "Form controls contract",
                          .client_width = 220,
                          .client_height = 160,
                          .font_name = "MS Sans Serif",
                          .font_points = 8,
                          .controls = kControls};

class TNoEvents final : public TFormEvents {
 public:
  void OnCreate(TFormControls&) override {}
  void OnActivate() override {}
  void OnClick(TControlId) override {}
  void OnDoubleClick(TControlId) override {}
};

struct TControlsUnderTest {
  std::string name;
  std::function<std::unique_ptr<TFormControls>(TFormEvents&)> make;
};

void PrintTo(const TControlsUnderTest& controls, std::ostream* out) { *out << controls.name; }

std::vector<TControlsUnderTest> ControlsUnderTest() {
  std::vector<TControlsUnderTest> all;
  all.push_back({"Memory", [](TFormEvents&) { return std::make_unique<TMemoryFormControls>(kLayout); }});
#ifdef _WIN32
  all.push_back({"Win32", [](TFormEvents& events) {
                   HINSTANCE instance = ::GetModuleHandleA(nullptr);
                   TWin32Form::RegisterWindowClass(instance);
                   return std::make_unique<TWin32Form>(instance, nullptr, kLayout, events);
                 }});
#endif
  return all;
}

class FormControlsContract : public ::testing::TestWithParam<TControlsUnderTest> {
 protected:
  void SetUp() override { controls_ = GetParam().make(events_); }

  TNoEvents events_;
  std::unique_ptr<TFormControls> controls_;
};

TEST_P(FormControlsContract, TextsStartFromTheTableAndComeBackAsSet) {
  EXPECT_EQ(controls_->Text(kEdit), "start");
  EXPECT_EQ(controls_->Text(kLabel), "-");
  const std::string cases[] = {"",
                               "10.0.0.1",
                               "  blanks  ",
                               "caf\xC3\xA9 \xD0\x9F\xD1\x80 \xCE\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
                               "A && B",
                               std::string(1000, 'x')};
  for (const std::string& text : cases) {
    for (TControlId control : {kEdit, kLabel}) {
      controls_->SetText(control, text);
      EXPECT_EQ(controls_->Text(control), text) << control;
    }
  }
}

TEST_P(FormControlsContract, RowsKeepTheOrderTheyWereAddedInDuplicatesIncluded) {
  EXPECT_TRUE(controls_->Rows(kList).empty());
  controls_->SetRows(kList, {"b", "a", "b", "", "C:\\x.exe"});
  controls_->AddRow(kList, "a");
  EXPECT_EQ(controls_->Rows(kList), (TRows{"b", "a", "b", "", "C:\\x.exe", "a"}));
  controls_->DeleteRow(kList, 1);
  EXPECT_EQ(controls_->Rows(kList), (TRows{"b", "b", "", "C:\\x.exe", "a"}));
  controls_->SetRows(kList, {});
  EXPECT_TRUE(controls_->Rows(kList).empty());
}

// Rows of about 540 characters and more overran the system's buffer on their way back under Wine.
TEST_P(FormControlsContract, RowsOfAnyLengthComeBackWhole) {
  // Characters of two, three and four bytes in UTF-8.
  std::string high_bytes;
  for (int i = 0; i < 200; ++i) high_bytes += "\xD0\x9F\xE6\x97\xA5\xF0\x9F\x98\x80";
  const TRows rows = {std::string(541, 'a'), std::string(700, 'b') + ".exe", high_bytes,
                      "c:\\" + std::string(1 << 20, 'c') + ".exe"};
  // A megabyte row would swamp the failure message: the lengths tell what went wrong.
  auto lengths = [](const TRows& list) {
    std::string text;
    for (const std::string& row : list) text += std::to_string(row.size()) + " ";
    return text;
  };
  controls_->SetRows(kList, rows);
  TRows back = controls_->Rows(kList);
  EXPECT_TRUE(back == rows) << lengths(back);
  controls_->AddRow(kList, rows[1]);
  controls_->DeleteRow(kList, 0);
  back = controls_->Rows(kList);
  EXPECT_TRUE(back == (TRows{rows[1], rows[2], rows[3], rows[1]})) << lengths(back);
}

TEST_P(FormControlsContract, AtMostOneRowIsSelectedAndItFollowsDeletions) {
  controls_->SetRows(kList, {"r0", "r1", "r2", "r3"});
  EXPECT_EQ(controls_->SelectedRow(kList), std::nullopt);
  controls_->SelectRow(kList, 2);
  EXPECT_EQ(controls_->SelectedRow(kList), 2u);
  controls_->AddRow(kList, "r4");
  EXPECT_EQ(controls_->SelectedRow(kList), 2u);
  controls_->DeleteRow(kList, 0);  // above the selected row: the same row stays selected
  EXPECT_EQ(controls_->SelectedRow(kList), 1u);
  EXPECT_EQ(controls_->Rows(kList)[1], "r2");
  controls_->DeleteRow(kList, 3);  // below it: nothing changes
  EXPECT_EQ(controls_->SelectedRow(kList), 1u);
  controls_->DeleteRow(kList, 1);  // the selected row itself
  EXPECT_EQ(controls_->SelectedRow(kList), std::nullopt);
  controls_->SelectRow(kList, 0);
  controls_->SelectRow(kList, std::nullopt);
  EXPECT_EQ(controls_->SelectedRow(kList), std::nullopt);
  controls_->SelectRow(kList, 9);  // past the end: nothing
  EXPECT_EQ(controls_->SelectedRow(kList), std::nullopt);
  controls_->SelectRow(kList, 0);
  controls_->SetRows(kList, {"n0", "n1"});
  EXPECT_EQ(controls_->SelectedRow(kList), std::nullopt);
}

#ifdef _WIN32
// The real form, shown.
class Win32FormControls : public ::testing::Test {
 protected:
  void SetUp() override { form.Show(); }

  TNoEvents events;
  HINSTANCE instance = RegisteredInstance();
  TWin32Form form{instance, nullptr, kLayout, events};
  HWND list = ::GetDlgItem(form.Handle(), kList);

 private:
  static HINSTANCE RegisteredInstance() {
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    TWin32Form::RegisterWindowClass(instance);
    return instance;
  }
};

// A shown list is hidden while it takes its rows, so that a scroll bar it gains is drawn once: it
// comes back shown with its rows, and one that has the focus keeps it.
TEST_F(Win32FormControls, AShownListTakesItsRowsAndStaysShownWithTheFocusWhereItWas) {
  HWND edit = ::GetDlgItem(form.Handle(), kEdit);
  const TRows many(200, "row");  // many more than the list shows: it gains a scroll bar
  for (HWND focus : {edit, list}) {
    ::SetFocus(focus);
    ASSERT_EQ(::GetFocus(), focus);
    form.SetRows(kList, {});
    form.SetRows(kList, many);
    EXPECT_TRUE(::IsWindowVisible(list));
    EXPECT_EQ(::GetFocus(), focus);
    EXPECT_EQ(form.Rows(kList), many);
  }
}

HWND TooltipOfThisThread() {
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM context) -> BOOL {
        char name[64] = {};
        if (::GetClassNameA(window, name, sizeof name) == 0 || std::string(name) != TOOLTIPS_CLASSA) return TRUE;
        *reinterpret_cast<HWND*>(context) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A form that appears under the mouse gets a mouse message before its first paint. Its tooltip,
// slow to make, is made only once the form is drawn, and is made then without another message.
TEST_F(Win32FormControls, AMouseMessageBeforeTheFirstPaintMakesTheTooltipOnlyOnceTheFormIsDrawn) {
  ASSERT_TRUE(WaitsToBeDrawn(form.Handle()));
  const MSG mouse{list, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10), ::GetTickCount(), {}};
  form.RelayMouseMessage(mouse);
  EXPECT_EQ(TooltipOfThisThread(), nullptr) << "the tooltip was made before the form was drawn";

  HWND tooltip = nullptr;
  bool drawn_when_made = false;
  const DWORD until = ::GetTickCount() + 5000;
  while (tooltip == nullptr && ::GetTickCount() < until) {
    MSG message{};
    if (!::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
    tooltip = TooltipOfThisThread();
    if (tooltip != nullptr) drawn_when_made = !WaitsToBeDrawn(form.Handle());
  }
  ASSERT_NE(tooltip, nullptr) << "no tooltip was made after the form was drawn";
  EXPECT_TRUE(drawn_when_made);
  EXPECT_EQ(::SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
}
#endif

INSTANTIATE_TEST_SUITE_P(Every, FormControlsContract, ::testing::ValuesIn(ControlsUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
