#pragma once
// How the command line shows a step of a clean, in the dry run, the clean and check alike; and
// why a clean does not go by the install folder's keep.ini.
#include <optional>
#include <string>
#include <string_view>

#include "inventory/inventory_row.h"
#include "inventory/inventory_sources.h"
#include "reversible_clean/clean_run.h"
#include "reversible_clean/place_clean.h"
#include "reversible_clean/startup_backup.h"
#include "user_profiles/user_profiles.h"

std::string CleanStepText(const TCleanStep& step);
// Why a step of the clean was not done, for a person ("the key cannot be opened (system error 5)").
std::string StepFailureText(const TStepOutcome& outcome);
// A step as the clean shows it once taken: the dry run's line, then ": done" or ": failed, why".
std::string OutcomeText(const TCleanStep& step, const std::optional<TStepOutcome>& outcome);

// Why a clean leaves a value, for a person ("its command holds a line end, which ...").
std::string LeftBecauseText(const TLeftBecause& left, const TStartupEntry& entry);

// Why a process of a value's program's name could not be matched with the program, for a person.
std::string UnmatchedText(const TUnmatched& unmatched);

// A startup value as every step names it: KEY (64-bit view) "NAME".
std::string StartupValueText(const TStartupEntry& entry);

// A part of a startup location the scan could not read, as list, clean and check name it:
// "Not read: KEY (64-bit view) "NAME": why, so what it starts is not known".
std::string StartupNotReadText(const TStartupNotRead& not_read);

// A source of list /all, or a part of it, left out, as list, clean and check name it:
// "Not read: the scheduled tasks: why.".
std::string LeftOutText(const TLeftOut& left);

// A catalogue place's row as check names it: place ID (TECHNIQUE): KEY (64-bit view) "NAME" = ROW.
std::string PlaceRowText(const TInventoryRow& row);

// A catalogue place's value as a clean's steps name it: place ID (TECHNIQUE): KEY (64-bit view) "NAME".
std::string PlaceValueText(const TPlaceRow& where);
// Why clean /strict /all leaves a place's value, for a person.
std::string PlaceLeftText(TPlaceLeaveReason reason);
// A place's step as the dry run shows it: Delete ..., Remove ROW from ..., which keeps ..., Leave ...: why.
std::string PlaceStepText(const TPlaceTarget& target);
// A row of a place that is not kept, as check /all names it, with what clean /strict /all does.
std::string PlaceNotKeptText(const TPlaceTarget& target, const TPlaceRow& row);
// Every place of the catalogue, read for the machine and for each user whose hive is open, or for
// the caller alone where no users' hives were asked for.
TCatalogueScan CatalogueOfUsers(const std::optional<TEveryUserHives>& hives);

// Why no backup was made, for a person ("the values are more than a backup holds").
std::string BackupErrorText(const TBackupError& error);

// Why undo refuses a file as a backup, for a person ("others than the administrators could ...").
std::string BackupReadErrorText(const TBackupReadError& error);

// The command setup writes as the product's own start entry (see IsOwnStartEntry).
std::string OwnStartCommand();

// Said when the install folder's keep.ini could have been written by others than the
// administrators and the system: "<path>" could have been written by others than ...
std::string UntrustedKeepFileMessage(std::string_view path);
