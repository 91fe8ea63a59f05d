#pragma once
// LaunchProgram: starts a file with its default action through the shell and answers whether it
// was started, with the shell's code. Texts are passed whole, whatever their length.
//
// A file text that names a folder (it holds "\", "/" or ":") is a path: it is passed whole, blanks
// and all. Only an existing file is started: a path that names a folder or nothing answers "file not
// found" without the shell (which would open a folder in a window). Cutting such a text at a blank
// would start whatever file the part before the blank names, with administrator rights.
// A file text without a folder names a program of the Windows system folder, never one looked up
// through the current folder, so a program planted beside the caller cannot run in its place; when
// it holds a blank it is a command line ("net start orvellaxp"): the text before the first blank
// is the program, the rest its parameters (ahead of any given ones).
#include <string_view>

#include "platform/shell.h"

TLaunchResult LaunchProgram(std::string_view file, std::string_view parameters, std::string_view directory,
                            int show);
