// Off Windows the active code page is UTF-8, as the programs' manifests make it on Windows, and
// Windows-1252 stands in for the workstation's legacy code page.
#include "platform/text.h"

std::string WideToAnsi(std::u16string_view text) { return WideToUtf8(text); }

std::u16string AnsiToWide(std::string_view text) { return Utf8ToWide(text); }

bool TextIsUtf8() { return true; }

const TLegacyCodePage& LegacyCodePage() { return Windows1252CodePage(); }
