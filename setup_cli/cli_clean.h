#pragma once
// How the command line shows a step of a clean, in the dry run, the clean and check alike.
#include <string>

#include "reversible_clean/clean_run.h"

std::string CleanStepText(const TCleanStep& step);
