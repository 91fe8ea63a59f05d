/*
 * Describes the setup form as constant data: a table of controls and a layout that refers to it,
 * handed out by one function. The ids tie each row to the handlers in TForm1. Row order matters:
 * Tab goes from the two edits to the two lists, then through the button row to the accept button.
 * The texts of the edits and of the last label are starting values, which FormActivate replaces
 * with the settings and the install folder.
 */
#include "setup_form/form1_layout.h"

#include <array>

#include "setup_form/form1.h"

namespace {

using K = TControlKind;

// Tab order is table order among the controls that have a tab stop.
constexpr std::array<TControlLayout, 13> kControls{{
    {.id = kLabel1, .kind = K::Label, .left = 4, .top = 12, .width = 110, .height = 13, .text = "SERVER NAME OR IP"},
    {.id = kEdit1, .kind = K::Edit, .left = 120, .top = 8, .width = 129, .height = 21, .text = kDefaultServerName,
     .tab_stop = true},
    {.id = kLabel2, .kind = K::Label, .left = 256, .top = 12, .width = 30, .height = 13, .text = "PORT"},
    {.id = kPort, .kind = K::Edit, .left = 292, .top = 8, .width = 33, .height = 21, .text = kDefaultPort,
     .tab_stop = true},
    {.id = kLabel5, .kind = K::Label, .left = 4, .top = 36, .width = 381, .height = 13,
     .text = "PROGRAMS START WHEN WINDOWS BOOT", .centred = true},
    {.id = kBanlist, .kind = K::ListBox, .left = 4, .top = 52, .width = 381, .height = 125, .tab_stop = true,
     .tooltip = "Double click to keep a program", .row_height = 13},
    {.id = kLabel4, .kind = K::Label, .left = 4, .top = 180, .width = 381, .height = 13,
     .text = "KEEP ONLY THESE PROGRAMS", .centred = true},
    {.id = kKeeplist, .kind = K::ListBox, .left = 4, .top = 196, .width = 381, .height = 125, .tab_stop = true,
     .tooltip = "Double click to delete a  program", .row_height = 13},
    {.id = kButton2, .kind = K::Button, .left = 4, .top = 324, .width = 129, .height = 21, .text = "ADD ALL",
     .tab_stop = true},
    {.id = kButton3, .kind = K::Button, .left = 132, .top = 324, .width = 125, .height = 21, .text = "ADD SELECTED",
     .tab_stop = true},
    {.id = kButton4, .kind = K::Button, .left = 256, .top = 324, .width = 129, .height = 21, .text = "CLEAR",
     .tab_stop = true},
    {.id = kButton1, .kind = K::Button, .left = 4, .top = 344, .width = 381, .height = 21,
     .text = "ACCEPT && RUN ORVELLA", .bold = true, .tab_stop = true},
    {.id = kLabel3, .kind = K::Label, .left = 4, .top = 368, .width = 381, .height = 13, .text = "-----",
     .centred = true},
}};

// The client area must hold the outermost controls: the lists end at 4 + 381 = 385 of 388 across,
// the last label at 368 + 13 = 381 of 383 down.
constexpr TFormLayout kForm1{
    .caption = kForm1Caption,
    .client_width = 388,
    .client_height = 383,
    .font_name = "MS Sans Serif",
    .font_points = 8,
    .controls = kControls,
};

}  // namespace

// The layout has static storage, so the reference stays valid while the program runs.
const TFormLayout& Form1Layout() { return kForm1; }
