#pragma once
// The command line of orvella-setup-cli: a verb, then switches. Verbs and switch names are taken
// in any letter case; a switch begins with "/" or "-", and its value follows as the next argument
// ("/port 4777") or after a colon ("/port:4777").
#include <optional>
#include <string>
#include <vector>

enum class TCliVerb { Help, List, Setup, Clean, Undo, Check };

struct TCliOptions {
  TCliVerb verb = TCliVerb::Help;
  bool csv = false;                   // list: as CSV
  bool json = false;                  // list: as JSON Lines
  // list, check, clean /strict: every place a program starts from, not the registry's only
  bool all = false;
  bool allusers = false;              // list, clean, check: every user profile's entries, not the caller's own
  bool strict = false;                // clean: every command that is not kept, not only ".exe" programs
  std::optional<std::string> server;  // setup; check: the server wanted
  std::optional<std::string> port;    // setup; check: the port wanted
  // setup: the file whose rows become keep.ini; clean: the keep list; check: the rows keep.ini must hold
  std::optional<std::string> keep;
  bool norun = false;                 // setup: register and start nothing
  bool dryrun = false;                // clean: show what would be done, change nothing
  std::optional<std::string> file;    // undo: the backup file
};

struct TCliParse {
  std::optional<TCliOptions> options;
  std::string error;  // why the command line was refused, when it was
};

// The arguments after the program's name. No arguments at all is a usage error.
TCliParse ParseCommandLine(const std::vector<std::string>& arguments);
