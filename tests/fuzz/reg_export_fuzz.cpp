// The backup reader over any file (undo reads what it is given), of either version of the format
// (REGEDIT4 in the legacy code page, Windows-1252 here; version 5.00 in UTF-16 LE after its mark):
// bytes to values, or a refusal. What it reads, written again (in whichever version holds it) and
// read back, gives the same values, byte for byte. Its notes of moved files and tasks likewise: read
// or refused whole, each text one a note can carry, and written again they read back the same.
#include <cstddef>
#include <cstdint>

#include "platform/text.h"
#include "reversible_clean/registry_export.h"
#include "reversible_clean/startup_backup.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

void CheckNotes(std::string_view bytes) {
  const TBackupNotes notes = ParseBackupNotes(bytes);
  Check(!notes.error || (notes.items.empty() && notes.tasks.empty()), "refused notes yield nothing");
  if (notes.error) return;
  for (const TMovedItem& item : notes.items) {
    Check(IsUtf8(item.from) && IsUtf8(item.copy), "a note's texts come in UTF-8");
    Check(item.copy.find_first_of("\\/:") == std::string::npos, "a copy is a bare name");
  }
  for (const std::string& task : notes.tasks) Check(task.starts_with('\\'), "a task is a scheduler's path");
  const TBackupNotes again = ParseBackupNotes("REGEDIT4\r\n" + FormatBackupNotes(notes.items, notes.tasks));
  Check(!again.error && again.items == notes.items && again.tasks == notes.tasks, "notes written and read again are the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckNotes(BytesOf(data, size));
  const TRegImport read = ParseRegExport(BytesOf(data, size));
  Check(read.error.empty() || read.values.empty(), "a refused file yields no values");
  if (!read.error.empty()) return 0;
  for (const TExportedValue& value : read.values) {
    Check(ParseKeyName(value.key).has_value(), "every key has a root");
    Check(IsUtf8(value.key) && IsUtf8(value.name), "names come in UTF-8");
  }
  // A name with a line end inside cannot be written back; that refusal is the writer's to make.
  const auto written = FormatRegExport(read.values);
  if (!written) return 0;
  const TRegImport again = ParseRegExport(*written);
  Check(again.error.empty(), "what was written is read");
  Check(again.values == read.values, "written and read again, the values are the same");
  return 0;
}
