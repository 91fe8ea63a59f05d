#include "reversible_clean/undo_clean.h"

#include "platform/text.h"

namespace {

using TKind = TRestoreOutcome::TKind;

TRestoreOutcome Refused(const TSystemError& error) {
  if (error.Kind() == TErrorKind::AccessDenied) return {TKind::AccessDenied, error.code};
  return {TKind::Failed, error.code};
}

}  // namespace

TRestoreOutcome RestoreValue(const TExportedValue& value) {
  const auto name = ParseKeyName(value.key);
  if (!name) return {TKind::Failed, kErrorBadPathname};
  // The key names the view itself: a 32-bit value's key lies under its Wow6432Node.
  constexpr TRegistryView kView = TRegistryView::Only64Bit;
  auto key = Registry().OpenKey(name->root, name->path, TKeyAccess::ReadWrite, kView, TLinks::OpenLinkItself);
  if (key.error.Kind() == TErrorKind::NotFound) {
    // A key that is gone is made again; made through a link, the check below finds it elsewhere.
    key = Registry().CreateKey(name->root, name->path, TKeyAccess::ReadWrite, kView);
  }
  if (!key.Ok()) return Refused(key.error);
  const auto link = key.value->IsLink();
  const auto opened = key.value->Path();
  if (!link.Ok()) return Refused(link.error);
  if (!opened.Ok()) return Refused(opened.error);
  if (link.value || !EqualsIgnoreCase(opened.value, value.key)) return {TKind::Link, 0};
  const auto now = key.value->QueryValue(value.name);
  if (!now.Ok()) return Refused(now.error);
  if (now.value) return {*now.value == value.value ? TKind::AlreadyThere : TKind::Changed, 0};
  const TSystemError written = key.value->SetValue(value.name, value.value.type, value.value.data);
  if (written.Failed()) return Refused(written);
  return {TKind::Restored, 0};
}
