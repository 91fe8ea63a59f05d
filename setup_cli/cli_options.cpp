#include "setup_cli/cli_options.h"

#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/text.h"

namespace {

bool IsSwitch(std::string_view argument) {
  return argument.size() > 1 && (argument.front() == '/' || argument.front() == '-');
}

bool IsHelp(std::string_view argument) {
  return EqualsIgnoreCase(argument, "help") || EqualsIgnoreCase(argument, "/?") || EqualsIgnoreCase(argument, "-?");
}

// A switch a command takes: its name, and whether a value follows it.
struct TSwitch {
  std::string_view name;
  bool takes_value;
};

constexpr TSwitch kListSwitches[] = {{"csv", false}, {"json", false}, {"all", false}, {"allusers", false}};
constexpr TSwitch kSetupSwitches[] = {{"server", true}, {"port", true}, {"keep", true}, {"norun", false}};
constexpr TSwitch kCleanSwitches[] = {{"dryrun", false}, {"keep", true}, {"strict", false}, {"allusers", false},
                                      {"all", false}};
constexpr TSwitch kCheckSwitches[] = {{"server", true}, {"port", true}, {"keep", true}, {"all", false},
                                      {"allusers", false}};

// The switch of the list that the name names, in any letter case; none when it names none.
const TSwitch* FindSwitch(std::span<const TSwitch> switches, std::string_view name) {
  for (const TSwitch& known : switches) {
    if (EqualsIgnoreCase(known.name, name)) return &known;
  }
  return nullptr;
}

// A switch's name: after its "/" or "-", before a colon that gives its value.
std::string_view SwitchName(std::string_view argument) { return argument.substr(1, argument.find(':') - 1); }

// Whether the argument names a switch of any command: "/server /norun" is a forgotten value, not a
// server named "/norun". Such a text is given after a colon ("/server:/norun").
bool NamesASwitch(std::string_view argument) {
  if (!IsSwitch(argument)) return false;
  const std::string_view name = SwitchName(argument);
  return FindSwitch(kListSwitches, name) != nullptr || FindSwitch(kSetupSwitches, name) != nullptr ||
         FindSwitch(kCleanSwitches, name) != nullptr || IsHelp(argument);
}

// The refusal's text from its parts (appended: GCC 12 sees overlaps in chains of "+" that are not there).
TCliParse Refuse(std::initializer_list<std::string_view> parts) {
  std::string error;
  for (std::string_view part : parts) error += part;
  return {std::nullopt, std::move(error)};
}

}  // namespace

TCliParse ParseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Refuse({"no command given"});
  // "/?" after any command asks for the usage; "help" takes no words after it: "help me" is a
  // command line like any other with an extra word.
  if (IsHelp(arguments.front())) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      if (!IsHelp(arguments[i]) || !IsSwitch(arguments[i])) return Refuse({"unexpected argument \"", arguments[i], "\""});
    }
    return {TCliOptions{}, {}};
  }
  for (const std::string& argument : arguments) {
    if (IsHelp(argument) && IsSwitch(argument)) return {TCliOptions{}, {}};
  }

  TCliOptions options;
  const std::string& verb = arguments.front();
  std::span<const TSwitch> allowed;
  if (EqualsIgnoreCase(verb, "list")) {
    options.verb = TCliVerb::List;
    allowed = kListSwitches;
  } else if (EqualsIgnoreCase(verb, "setup")) {
    options.verb = TCliVerb::Setup;
    allowed = kSetupSwitches;
  } else if (EqualsIgnoreCase(verb, "clean")) {
    options.verb = TCliVerb::Clean;
    allowed = kCleanSwitches;
  } else if (EqualsIgnoreCase(verb, "undo")) {
    options.verb = TCliVerb::Undo;
  } else if (EqualsIgnoreCase(verb, "check")) {
    options.verb = TCliVerb::Check;
    allowed = kCheckSwitches;
  } else {
    return Refuse({"unknown command \"", verb, "\""});
  }

  std::vector<std::string_view> seen;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!IsSwitch(argument)) {
      // undo takes the backup file, and nothing else.
      if (options.verb != TCliVerb::Undo || options.file) return Refuse({"unexpected argument \"", argument, "\""});
      options.file = argument;
      continue;
    }
    const TSwitch* known = FindSwitch(allowed, SwitchName(argument));
    if (known == nullptr) return Refuse({"unknown switch \"", argument, "\" for ", ToLowerAscii(verb)});
    std::optional<std::string> value;
    if (const auto colon = argument.find(':'); colon != std::string::npos) value = argument.substr(colon + 1);
    for (std::string_view earlier : seen) {
      if (earlier == known->name) return Refuse({"/", known->name, " is given twice"});
    }
    seen.push_back(known->name);
    if (!known->takes_value) {
      if (value) return Refuse({"/", known->name, " takes no value"});
    } else if (!value) {
      if (i + 1 >= arguments.size() || NamesASwitch(arguments[i + 1])) {
        return Refuse({"/", known->name, " needs a value (a text that looks like a switch goes after a colon: /",
                       known->name, ":TEXT)"});
      }
      value = arguments[++i];
    }
    if (known->name == "csv") options.csv = true;
    if (known->name == "json") options.json = true;
    if (known->name == "all") options.all = true;
    if (known->name == "allusers") options.allusers = true;
    if (known->name == "norun") options.norun = true;
    if (known->name == "dryrun") options.dryrun = true;
    if (known->name == "strict") options.strict = true;
    if (known->name == "server") options.server = value;
    if (known->name == "port") options.port = value;
    if (known->name == "keep") options.keep = value;
  }
  if (options.verb == TCliVerb::Setup && (!options.server || !options.port)) {
    return Refuse({"setup needs /server NAME and /port PORT"});
  }
  if (options.verb == TCliVerb::Undo && !options.file) return Refuse({"undo needs the backup FILE"});
  if (options.csv && options.json) return Refuse({"/csv and /json do not go together"});
  // A plain clean keeps the form's rule, which takes no Startup folder item and no task.
  if (options.verb == TCliVerb::Clean && options.all && !options.strict) return Refuse({"clean /all needs /strict"});
  return {std::move(options), {}};
}
