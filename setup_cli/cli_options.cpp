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

struct TSwitchSpec {
  std::string_view name;
  bool takes_value;
};

constexpr TSwitchSpec kListSwitches[] = {{"csv", false}};
constexpr TSwitchSpec kSetupSwitches[] = {{"server", true}, {"port", true}, {"keep", true}, {"norun", false}};
constexpr TSwitchSpec kCleanSwitches[] = {{"dryrun", false}, {"keep", true}};

// The refusal's text from its parts (appended: GCC 12 sees overlaps in chains of "+" that are not there).
// Whether the argument names a switch of any command: "/server /norun" is a forgotten value, not a
// server named "/norun". Such a text is given after a colon ("/server:/norun").
bool NamesASwitch(std::string_view argument) {
  if (!IsSwitch(argument)) return false;
  const std::string_view name = argument.substr(1, argument.find(':') == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : argument.find(':') - 1);
  for (const auto& switches : {std::span<const TSwitchSpec>(kListSwitches), std::span<const TSwitchSpec>(kSetupSwitches),
                               std::span<const TSwitchSpec>(kCleanSwitches)}) {
    for (const TSwitchSpec& spec : switches) {
      if (EqualsIgnoreCase(spec.name, name)) return true;
    }
  }
  return IsHelp(argument);
}

TCliParse Refuse(std::initializer_list<std::string_view> parts) {
  std::string error;
  for (std::string_view part : parts) error += part;
  return {std::nullopt, std::move(error)};
}

}  // namespace

TCliParse ParseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Refuse({"no command given"});
  for (const std::string& argument : arguments) {
    if (IsHelp(argument) && (&argument == &arguments.front() || IsSwitch(argument))) return {TCliOptions{}, {}};
  }

  TCliOptions options;
  const std::string& verb = arguments.front();
  std::span<const TSwitchSpec> allowed;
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
    std::string_view name = std::string_view(argument).substr(1);
    std::optional<std::string> value;
    if (const auto colon = name.find(':'); colon != std::string_view::npos) {
      value = std::string(name.substr(colon + 1));
      name = name.substr(0, colon);
    }
    const TSwitchSpec* spec = nullptr;
    for (const TSwitchSpec& candidate : allowed) {
      if (EqualsIgnoreCase(candidate.name, name)) spec = &candidate;
    }
    if (spec == nullptr) return Refuse({"unknown switch \"", argument, "\" for ", ToLowerAscii(verb)});
    for (std::string_view earlier : seen) {
      if (earlier == spec->name) return Refuse({"/", spec->name, " is given twice"});
    }
    seen.push_back(spec->name);
    if (!spec->takes_value) {
      if (value) return Refuse({"/", spec->name, " takes no value"});
    } else if (!value) {
      if (i + 1 >= arguments.size() || NamesASwitch(arguments[i + 1])) {
        return Refuse({"/", spec->name, " needs a value (a text that looks like a switch goes after a colon: /",
                       spec->name, ":TEXT)"});
      }
      value = arguments[++i];
    }
    if (spec->name == "csv") options.csv = true;
    if (spec->name == "norun") options.norun = true;
    if (spec->name == "dryrun") options.dryrun = true;
    if (spec->name == "server") options.server = value;
    if (spec->name == "port") options.port = value;
    if (spec->name == "keep") options.keep = value;
  }
  if (options.verb == TCliVerb::Setup && (!options.server || !options.port)) {
    return Refuse({"setup needs /server NAME and /port PORT"});
  }
  if (options.verb == TCliVerb::Undo && !options.file) return Refuse({"undo needs the backup FILE"});
  return {std::move(options), {}};
}
