/*
 * Checks, row by row from tables, how a word list becomes a set of options or a refusal with a
 * text, whether the usage text agrees with what is accepted, and how text is written as CSV. Small
 * builders make the options a row expects, starting from a default TCliOptions and setting what
 * that command line should change. The accepting and refusing tests share one row type and call
 * ParseCommandLine afresh for each row. The usage test works the other way round: it looks for
 * each switch in CliUsage's line, then parses a command made from those same switches. No state
 * passes between tests.
 */
#include "setup_cli/cli_options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup_cli/cli_commands.h"
#include "setup_cli/csv.h"

namespace {

using TArgs = std::vector<std::string>;

// One command line and what should come of it. An accepted row fills expected and stops there; a
// refused row sets it to nullopt and gives error, so each table reads just the half that concerns
// it.
struct TParseCase {
  const char* label;
  TArgs arguments;
  std::optional<TCliOptions> expected;  // none: refused
  // A refused row must give some text here: the test searches for it as a substring, and an empty
  // string is found in any message, so the row would no longer check which refusal came.
  std::string error = {};               // part of the refusal's text
};

// The port stays text because parsing does not judge it: "/y" and even "" are expected back
// unchanged. Since keep comes before norun, a row that wants only norun has to pass nullopt for
// keep first.
TCliOptions SetupOptions(std::optional<std::string> server, std::optional<std::string> port,
                  std::optional<std::string> keep = std::nullopt, bool norun = false) {
  TCliOptions options;
  options.verb = TCliVerb::Setup;
  options.server = std::move(server);
  options.port = std::move(port);
  options.keep = std::move(keep);
  options.norun = norun;
  return options;
}

// Four flags told apart by position alone: ListOptions(false, true, true, true) is "list /all
// /allusers /json", and swapping two of them still compiles.
TCliOptions ListOptions(bool csv, bool json = false, bool all = false, bool allusers = false) {
  TCliOptions options;
  options.verb = TCliVerb::List;
  options.csv = csv;
  options.json = json;
  options.all = all;
  options.allusers = allusers;
  return options;
}

// Borrows setup's builder because the two commands share server, port and keep; the verb must be
// overwritten afterwards. Here all three may be absent, as "check" alone is accepted, while setup
// is refused without a server or a port.
TCliOptions CheckOptions(std::optional<std::string> server, std::optional<std::string> port,
                         std::optional<std::string> keep) {
  TCliOptions options = SetupOptions(std::move(server), std::move(port), std::move(keep));
  options.verb = TCliVerb::Check;
  return options;
}

TCliOptions CleanOptions(bool dryrun, std::optional<std::string> keep) {
  TCliOptions options;
  options.verb = TCliVerb::Clean;
  options.dryrun = dryrun;
  options.keep = std::move(keep);
  return options;
}

// Has dryrun set as well, since its row is "clean /Strict /dryrun"; it does not fit a bare "clean
// /strict".
TCliOptions StrictClean() {
  TCliOptions options = CleanOptions(true, std::nullopt);
  options.strict = true;
  return options;
}

TCliOptions CheckAll() {
  TCliOptions options = CheckOptions(std::nullopt, std::nullopt, std::nullopt);
  options.all = true;
  return options;
}

TCliOptions UndoOptions(std::string file) {
  TCliOptions options;
  options.verb = TCliVerb::Undo;
  options.file = std::move(file);
  return options;
}

// Help rows expect an untouched TCliOptions, so help is what a default one stands for. It also
// wins over the verb before it: "setup -?" gives help, though setup without a server would be
// refused. Values come back exactly as typed; only verbs and switches ignore letter case.
TEST(ParseCommandLine, TakesEveryVerbAndSwitchInAnyCaseWithSlashOrDash) {
  const TParseCase cases[] = {
      {"help", {"help"}, TCliOptions{}},
      {"/? alone", {"/?"}, TCliOptions{}},
      {"-? after a verb", {"setup", "-?"}, TCliOptions{}},
      {"HELP in capitals", {"HELP"}, TCliOptions{}},
      {"help asked twice", {"help", "/?"}, TCliOptions{}},
      {"list", {"list"}, ListOptions(false)},
      {"list /csv", {"LIST", "/CSV"}, ListOptions(true)},
      {"list -csv", {"list", "-csv"}, ListOptions(true)},
      {"list /json", {"list", "/JSON"}, ListOptions(false, true)},
      {"list /all /allusers /json", {"list", "/all", "-AllUsers", "/json"}, ListOptions(false, true, true, true)},
      {"list /allusers", {"list", "/allusers"}, ListOptions(false, false, false, true)},
      {"check alone", {"check"}, CheckOptions(std::nullopt, std::nullopt, std::nullopt)},
      {"check with everything", {"CHECK", "/server", "s", "/port:1", "/keep", "E:\\k.ini"}, CheckOptions("s", "1", "E:\\k.ini")},
      {"setup with values as next arguments", {"setup", "/server", "srv", "/port", "4777"}, SetupOptions("srv", "4777")},
      {"setup with colons, dashes and capitals", {"Setup", "-SERVER:srv", "-Port:4777", "/NoRun"},
       SetupOptions("srv", "4777", std::nullopt, true)},
      {"setup with a keep file", {"setup", "/keep", "C:\\x y\\keep.ini", "/server", "s", "/port", "1"},
       SetupOptions("s", "1", "C:\\x y\\keep.ini")},
      {"a value that looks like a switch is a value", {"setup", "/server", "-x", "/port", "/y"}, SetupOptions("-x", "/y")},
      {"after a colon, even a switch's name", {"setup", "/server:/norun", "/port", "1"}, SetupOptions("/norun", "1")},
      {"blank values are values (checked later)", {"setup", "/server", "  ", "/port:"}, SetupOptions("  ", "")},
      {"a value may hold a colon", {"setup", "/server:fe80::1", "/port", "1"}, SetupOptions("fe80::1", "1")},
      {"clean", {"clean"}, CleanOptions(false, std::nullopt)},
      {"a dry run with a keep list", {"CLEAN", "-DryRun", "/keep:E:\\k.ini"}, CleanOptions(true, "E:\\k.ini")},
      {"undo with its file", {"undo", "C:\\o\\startup-backup-1.reg"}, UndoOptions("C:\\o\\startup-backup-1.reg")},
      {"a strict dry run", {"clean", "/Strict", "/dryrun"}, StrictClean()},
      {"check of everything", {"check", "-ALL"}, CheckAll()},
  };
  for (const TParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    const TCliParse parsed = ParseCommandLine(c.arguments);
    // Must be an ASSERT, as the lines below dereference the options. It ends the whole test, so
    // the rows after a refused one are not tried in that run.
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    // Compared field by field, so that a failure shows which one differs. A field added to
    // TCliOptions goes unchecked here until it gets a line of its own.
    EXPECT_EQ(parsed.options->verb, c.expected->verb);
    EXPECT_EQ(parsed.options->csv, c.expected->csv);
    EXPECT_EQ(parsed.options->json, c.expected->json);
    EXPECT_EQ(parsed.options->all, c.expected->all);
    EXPECT_EQ(parsed.options->allusers, c.expected->allusers);
    EXPECT_EQ(parsed.options->server, c.expected->server);
    // An absent value and an empty one are different: "/port:" has to give an optional that holds
    // "", and nullopt would fail here.
    EXPECT_EQ(parsed.options->port, c.expected->port);
    EXPECT_EQ(parsed.options->keep, c.expected->keep);
    EXPECT_EQ(parsed.options->norun, c.expected->norun);
    EXPECT_EQ(parsed.options->dryrun, c.expected->dryrun);
    EXPECT_EQ(parsed.options->file, c.expected->file);
    EXPECT_EQ(parsed.options->all, c.expected->all);
    EXPECT_EQ(parsed.options->strict, c.expected->strict);
  }
}

// Read the value rows against those of the test above. As the next argument, "/norun" or "-DryRun"
// is refused because it is a switch of some command, while "-x" is no switch and passes; after a
// colon, as in "/server:/norun", even a switch's name is a value. Where two faults meet, the row
// fixes which is told: "setup /dryrun" also lacks a server, yet the unknown switch is named.
TEST(ParseCommandLine, RefusesWhatItDoesNotUnderstand) {
  const TParseCase cases[] = {
      {"nothing", {}, std::nullopt, "no command"},
      {"an unknown verb", {"clean-all"}, std::nullopt, "unknown command \"clean-all\""},
      {"a switch first", {"/csv"}, std::nullopt, "unknown command"},
      {"a switch of another verb", {"list", "/norun"}, std::nullopt, "unknown switch \"/norun\" for list"},
      {"an unknown switch", {"setup", "/server", "s", "/port", "1", "/force"}, std::nullopt, "unknown switch"},
      {"a stray argument", {"list", "extra"}, std::nullopt, "unexpected argument \"extra\""},
      {"a doubled switch", {"setup", "/server", "a", "/SERVER", "b", "/port", "1"}, std::nullopt, "/server is given twice"},
      {"a doubled flag", {"list", "/csv", "-csv"}, std::nullopt, "/csv is given twice"},
      {"a missing value", {"setup", "/port", "1", "/server"}, std::nullopt, "/server needs a value"},
      // Taken as the server's name, "/norun" made setup write it and start the programs.
      {"a switch where a value belongs", {"setup", "/server", "/norun", "/port", "1"}, std::nullopt,
       "/server needs a value"},
      {"another command's switch where a value belongs", {"setup", "/server", "-DryRun", "/port", "1"}, std::nullopt,
       "/server needs a value"},
      {"a value on a flag", {"list", "/csv:yes"}, std::nullopt, "/csv takes no value"},
      {"a user named for /allusers", {"list", "/allusers:ann"}, std::nullopt, "/allusers takes no value"},
      {"every user asked twice", {"list", "/allusers", "/ALLUSERS"}, std::nullopt, "/allusers is given twice"},
      {"every user for setup", {"setup", "/server", "s", "/port", "1", "/allusers"}, std::nullopt, "unknown switch"},
      {"setup without a server", {"setup", "/port", "1"}, std::nullopt, "setup needs /server NAME and /port PORT"},
      {"setup without a port", {"setup", "/server", "s"}, std::nullopt, "setup needs /server NAME and /port PORT"},
      {"a lone slash", {"list", "/"}, std::nullopt, "unexpected argument"},
      {"undo without its file", {"undo"}, std::nullopt, "undo needs the backup FILE"},
      {"undo with two files", {"undo", "a.reg", "b.reg"}, std::nullopt, "unexpected argument \"b.reg\""},
      {"clean with a file", {"clean", "keep.ini"}, std::nullopt, "unexpected argument"},
      {"a dry run of setup", {"setup", "/dryrun"}, std::nullopt, "unknown switch"},
      {"two formats", {"list", "/csv", "/json"}, std::nullopt, "/csv and /json do not go together"},
      {"check changes nothing to run dry", {"check", "/dryrun"}, std::nullopt, "unknown switch"},
      {"check with a stray file", {"check", "keep.ini"}, std::nullopt, "unexpected argument"},
      {"a strict list", {"list", "/strict"}, std::nullopt, "unknown switch"},
      {"a strict check", {"check", "/strict"}, std::nullopt, "unknown switch"},
      // A plain clean keeps the form's rule: the Startup folders and tasks are a strict clean's.
      {"a plain clean of everything", {"clean", "/all"}, std::nullopt, "clean /all needs /strict"},
      // An extra word is one for help too.
      {"help with a word", {"help", "me"}, std::nullopt, "unexpected argument \"me\""},
      {"/? with a word", {"/?", "me"}, std::nullopt, "unexpected argument \"me\""},
  };
  for (const TParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    const TCliParse parsed = ParseCommandLine(c.arguments);
    EXPECT_FALSE(parsed.options.has_value());
    // Searches for a part, so messages may say more around it. Switches given twice are named in
    // small letters however they were typed: "/SERVER" is reported as "/server".
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
  }
}

// Before, the usage's line for clean named no /all, which clean /strict takes: an operator who
// reads only the usage could not learn that a strict clean takes the Startup folders and tasks too.
TEST(ParseCommandLine, EverySwitchACommandTakesIsOnItsUsageLine) {
  struct TCase {
    std::string verb;
    std::vector<std::string> switches;  // as the usage line writes them, each taken by the parser
  };
  const TCase cases[] = {
      {"list", {"/all", "/allusers", "/csv", "/json"}},
      {"setup", {"/server NAME", "/port PORT", "/keep FILE", "/norun"}},
      {"clean", {"/dryrun", "/keep FILE", "/strict", "/all", "/allusers"}},
      {"check", {"/server NAME", "/port PORT", "/keep FILE", "/all", "/allusers"}},
  };
  const std::string_view usage = CliUsage();
  for (const TCase& c : cases) {
    // The blank after the verb makes it match as a whole word, and the leading blanks and program
    // name keep it from matching the verb elsewhere in the text.
    const std::string start = "  orvella-setup-cli " + c.verb + " ";
    const auto at = usage.find(start);
    // Stops before substr, which throws when its start is npos.
    ASSERT_NE(at, std::string_view::npos) << c.verb;
    // Cuts at the line's end. On a last line without "\r\n" find gives npos, and npos - at is
    // still large enough for substr to take all that remains.
    const std::string_view line = usage.substr(at, usage.find("\r\n", at) - at);
    // Grows into a single command line with all the verb's switches, so it also shows that they go
    // together: clean's "/all" passes only because "/strict" is there too.
    TArgs arguments{c.verb};
    for (const std::string& each : c.switches) {
      // As a word of its own: "/allusers" does not name "/all".
      bool named = false;
      // Goes on one character after each hit until one stands alone. Were "/allusers" first in the
      // line, "/all" would hit it, see the "u" that follows, and move on to the next.
      for (auto found = line.find(each); found != std::string_view::npos && !named; found = line.find(each, found + 1)) {
        const std::size_t end = found + each.size();
        // The size is compared first so that line[end] is not read past the end; the cast is
        // needed because isalpha is undefined for a negative char.
        named = end == line.size() || !std::isalpha(static_cast<unsigned char>(line[end]));
      }
      EXPECT_TRUE(named) << line << " lacks " << each;
      const auto blank = each.find(' ');
      arguments.push_back(each.substr(0, blank));
      if (blank != std::string::npos) arguments.push_back("x");
    }
    // Drops "/json", so one of the two formats must stay last in list's row. "/json" is still
    // looked for in the usage line above; that it parses is shown by the first test.
    if (c.verb == "list") arguments.pop_back();  // /csv and /json do not go together
    EXPECT_TRUE(ParseCommandLine(arguments).options.has_value()) << ParseCommandLine(arguments).error;
  }
}

// A comma, a quotation mark, a CR or an LF brings quotes; blanks at the ends and a NUL do not. For
// example, say "hi" has 8 characters and becomes 12: two marks doubled and two put around. The NUL
// row gives its length, 10, because a string built from the bare literal would end after "nul".
TEST(Csv, QuotesOnlyWhatNeedsItAndDoublesQuotationMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"c:\\x.exe /a", "c:\\x.exe /a"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\nonly", "\"lf\nonly\""},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
      {" blanks kept ", " blanks kept "},
      // Half of a surrogate pair is no UTF-8: written out, never its U+FFFD twin; a bidirectional
      // control is data like any other character.
      {"Acc\xED\xA0\x80", "Acc<U+D800>"},
      {"Acc\xEF\xBF\xBD", "Acc\xEF\xBF\xBD"},
      {"K\xED\xB0\x80,x", "\"K<U+DC00>,x\""},
      {"r\xE2\x80\xAEtxt", "r\xE2\x80\xAEtxt"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
  // An empty last field still gets its comma before the line end, so the number of columns stays
  // the same, and the line ends in CR LF whatever the platform.
  EXPECT_EQ(CsvLine({"a", "b,c", ""}), "a,\"b,c\",\r\n");
}

}  // namespace
