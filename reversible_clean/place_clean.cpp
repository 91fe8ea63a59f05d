#include "reversible_clean/place_clean.h"

#include <algorithm>

#include "platform/text.h"
#include "reversible_clean/startup_backup.h"

namespace {

// The value's text as the catalogue splits it: a string up to its NUL, a list of strings whole.
std::string_view TextOf(const TRegistryValue& value) {
  if (value.type != kRegMultiSz) return RegistryText(value).value_or("");
  std::string_view text = value.data;
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

bool Kept(const TPlaceRow& row, const TKeepList& keep) {
  return row.system_default || std::find(keep.begin(), keep.end(), row.row) != keep.end();
}

// Why the value cannot be deleted or written back so that undo gives it back: its key opened as
// itself is not the key read, the value is not as read, or it does not read back exactly.
std::optional<TPlaceLeaveReason> WhyNotUndoable(const TPlaceRow& where, const TRegistryValue& value) {
  auto key = Registry().OpenKey(where.root, where.path, TKeyAccess::Read, where.view, TLinks::OpenLinkItself);
  if (!key.Ok()) return TPlaceLeaveReason::NotReadExactly;
  if (!IsKeyItself(*key.value, where.registry_key)) return TPlaceLeaveReason::NotReadExactly;
  const auto now = key.value->QueryValue(where.value_name);
  const auto exact = key.value->ReadsExactly(where.value_name);
  if (!now.Ok() || !now.value || *now.value != value || !exact.Ok() || !exact.value) {
    return TPlaceLeaveReason::NotReadExactly;
  }
  if (!BackupRestoresExactly({where.key, where.value_name, value})) return TPlaceLeaveReason::BackupNotExact;
  return std::nullopt;
}

}  // namespace

bool IsKeyItself(const TRegistryKey& key, std::string_view name) {
  const auto link = key.IsLink();
  if (!link.Ok() || link.value) return false;
  const auto opened = key.Path();
  return opened.Ok() && EqualsIgnoreCase(opened.value, name);
}

TRegistryValue WithoutElements(const TCataloguePlace& place, const TRegistryValue& value,
                               const std::vector<bool>& keep_element) {
  const std::string_view text = TextOf(value);
  const std::vector<std::string> elements = PlaceElements(place.data, value.type, text);
  std::string separator = ",";
  if (value.type == kRegMultiSz || place.data == TPlaceData::MultiString) {
    separator = std::string(1, '\0');
  } else if (place.data == TPlaceData::CommaOrBlanks && text.find(',') == std::string_view::npos) {
    separator = " ";
  }
  std::string joined;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i < keep_element.size() && !keep_element[i]) continue;
    if (!joined.empty()) joined += separator;
    joined += elements[i];
  }
  // Userinit ends with its comma as Windows ships it; a list that had one keeps it.
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
  if (separator == "," && trimmed.ends_with(',')) joined += ',';
  // A string keeps its NUL; a list of strings ends each with one, and the list with another.
  if (value.type == kRegMultiSz) {
    joined.append(2, '\0');
  } else if (!value.data.empty() && value.data.back() == '\0') {
    joined.push_back('\0');
  }
  return {value.type, std::move(joined)};
}

std::vector<TPlaceTarget> PlanPlaceClean(const TCatalogueScan& scan, const TKeepList& keep) {
  std::vector<TPlaceTarget> plan;
  const std::vector<TPlaceRow>& rows = scan.rows;
  for (std::size_t i = 0; i < rows.size();) {
    // A value's rows come one after another, sharing the value; a key's own name is a row alone.
    std::size_t end = i + 1;
    while (rows[i].value && end < rows.size() && rows[end].value == rows[i].value) ++end;
    TPlaceTarget target;
    for (std::size_t j = i; j < end; ++j) (Kept(rows[j], keep) ? target.kept : target.taken).push_back(&rows[j]);
    const TPlaceRow& first = rows[i];
    i = end;
    if (target.taken.empty()) continue;
    const TCataloguePlace& place = *first.place;
    if (!first.value) {
      target.left_because = TPlaceLeaveReason::KeyNamesIt;
    } else {
      target.before = *first.value;
      // A packed catalog item is no text: it names one path.
      const std::size_t elements = place.data == TPlaceData::PackedPath
                                       ? 1
                                       : PlaceElements(place.data, target.before.type, TextOf(target.before)).size();
      if (elements != target.taken.size() + target.kept.size()) {
        target.left_because = TPlaceLeaveReason::NotReadWhole;
      } else if (target.kept.empty() && place.need == TPlaceNeed::LogonOrBoot) {
        target.left_because = TPlaceLeaveReason::NeededWhole;
      } else {
        target.left_because = WhyNotUndoable(first, target.before);
      }
    }
    if (target.left_because) {
      target.kind = TPlaceStepKind::Leave;
    } else if (target.kept.empty()) {
      target.kind = TPlaceStepKind::DeleteValue;
    } else {
      target.kind = TPlaceStepKind::RewriteList;
      std::vector<bool> keep_element(target.taken.size() + target.kept.size(), true);
      for (const TPlaceRow* row : target.taken) keep_element[row->element] = false;
      target.after = WithoutElements(place, target.before, keep_element);
    }
    plan.push_back(std::move(target));
  }
  return plan;
}

TPlaceResult CarryOutPlaceStep(const TPlaceTarget& target) {
  if (target.kind == TPlaceStepKind::Leave) return {};
  const TPlaceRow& where = target.Where();
  auto key = Registry().OpenKey(where.root, where.path, TKeyAccess::ReadWrite, where.view, TLinks::OpenLinkItself);
  if (!key.Ok()) return {TPlaceOutcome::KeyNotOpened, key.error.code};
  if (!IsKeyItself(*key.value, where.registry_key)) return {TPlaceOutcome::KeyIsLink, 0};
  // A value that changed after the backup was made is not the one backed up: it stays.
  const auto now = key.value->QueryValue(where.value_name);
  if (!now.Ok() || !now.value || *now.value != target.before) return {TPlaceOutcome::Changed, 0};
  const TSystemError error = target.kind == TPlaceStepKind::DeleteValue
                                 ? key.value->DeleteValue(where.value_name)
                                 : key.value->SetValue(where.value_name, target.after.type, target.after.data);
  if (error.Failed()) return {TPlaceOutcome::Failed, error.code};
  return {};
}
