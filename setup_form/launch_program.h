#pragma once
// LaunchProgram: starts a file with its default action through the shell and returns the shell's
// result (above 32 when started). Texts are passed whole, whatever their length.
//
// A file text that names no existing file and holds a blank is a command line: the text before
// the first blank is the program, the rest its parameters (ahead of any given ones). A program
// named without a folder is taken from the Windows system folder, never looked up through the
// current folder, so a program planted beside the caller cannot run in its place.
#include <cstdint>
#include <string_view>

std::intptr_t LaunchProgram(std::string_view file, std::string_view parameters, std::string_view directory,
                            int show);
