#pragma once
// The setup form's window and controls: the table the window is built from.
#include <string_view>

#include "platform/ui.h"

// Control ids stay clear of IDOK (1) and IDCANCEL (2), so that Enter and Escape click nothing.
enum TForm1Control : TControlId {
  kLabel1 = 101,
  kEdit1,
  kLabel2,
  kPort,
  kLabel5,
  kBanlist,
  kLabel4,
  kKeeplist,
  kButton2,
  kButton3,
  kButton4,
  kButton1,
  kLabel3,
};

inline constexpr std::string_view kForm1Caption = "Setup workstation";

const TFormLayout& Form1Layout();
