/*
 * Writes a shortcut through the shell's COM link object and finds a Startup folder through the
 * known-folder call.
 */
#include "tests/support/shortcut_file.h"

#include "platform/win32/com_object.h"

#include <knownfolders.h>
#include <shlobj.h>

HRESULT SaveShortcut(const std::wstring& path, const std::wstring& target, const std::wstring& arguments) {
  TComObject<IShellLinkW> link;
  HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void());
  // Each step runs only if those before it succeeded, so the first failure is what the caller
  // gets.
  if (SUCCEEDED(result)) result = link->SetPath(target.c_str());
  if (SUCCEEDED(result)) result = link->SetArguments(arguments.c_str());
  TComObject<IPersistFile> file;
  if (SUCCEEDED(result)) result = link->QueryInterface(IID_IPersistFile, file.put_void());
  if (SUCCEEDED(result)) result = file->Save(path.c_str(), TRUE);
  return result;
}

std::wstring StartupFolderPath(bool all_users) {
  // Freed whether or not the call succeeds; CoTaskMemFree accepts null.
  PWSTR path = nullptr;
  std::wstring text;
  if (SUCCEEDED(::SHGetKnownFolderPath(all_users ? FOLDERID_CommonStartup : FOLDERID_Startup, KF_FLAG_CREATE, nullptr,
                                       &path))) {
    text = path;
  }
  ::CoTaskMemFree(path);
  return text;
}
