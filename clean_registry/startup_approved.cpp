/*
 * Picks the flags key for a startup location and view, then reads a flag's state from its first
 * byte.
 */
#include "clean_registry/startup_approved.h"

#include "platform/text.h"

TStartupApproval DecodeStartupApproved(const std::optional<TRegistryValue>& flags) {
  if (!flags || flags->type != kRegBinary || flags->data.empty()) return TStartupApproval::NotCovered;
  // Only the lowest bit counts: 2 & 1 is 0, Enabled; 3 & 1 is 1, Disabled.
  return (static_cast<unsigned char>(flags->data[0]) & 1u) == 0 ? TStartupApproval::Enabled
                                                                : TStartupApproval::Disabled;
}

std::optional<std::string_view> StartupApprovedKey(const TStartupLocation& location, TRegistryView view,
                                                   bool own_32bit_key) {
  constexpr std::string_view kRun = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  // The whole path must match, so RunOnce and "Run-" get none.
  if (!EqualsIgnoreCase(location.path, kRun)) return std::nullopt;
  if (view == TRegistryView::Only32Bit && own_32bit_key) return kStartupApprovedRun32;
  return kStartupApprovedRun;
}
