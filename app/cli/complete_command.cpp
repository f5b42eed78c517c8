// pgdta __complete -- WORD...: what may come next on a command line, for the
// shell's completion. The words are those after "pgdta", the last the one
// being completed (empty at a new word). The first line printed says what to
// offer: "words" (the lines after it), "files" or "dirs" (the shell's own
// file or folder names). Everything comes from the command line as defined
// here, so a command or option added is completed with no other change.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "command.hpp"
#include "report/output.hpp"

namespace app::cli {
namespace {

enum class Kind { words, files, dirs };

struct Offer {
  Kind kind = Kind::words;
  std::vector<std::string> words;
};

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The commands a user is shown: the hidden ones (this one) have no group.
std::vector<const CLI::App*> shown_commands(const CLI::App& cli) {
  return cli.get_subcommands([](const CLI::App* c) { return !c->get_group().empty() && !c->get_disabled(); });
}

const CLI::App* shown_command(const CLI::App& cli, const std::string& name) {
  for (const CLI::App* c : shown_commands(cli)) {
    if (c->get_name() == name) return c;
  }
  return nullptr;
}

bool takes_value(const CLI::Option& option) { return option.get_type_size_max() > 0; }

bool repeatable(const CLI::Option& option) { return option.get_items_expected_max() > 1; }

const CLI::Option* long_option(const CLI::App& command, const std::string& word) {
  if (!starts_with(word, "--") || word.size() == 2) return nullptr;
  for (const CLI::Option* o : command.get_options()) {
    const std::vector<std::string>& names = o->get_lnames();
    if (std::find(names.begin(), names.end(), word.substr(2)) != names.end()) return o;
  }
  return nullptr;
}

// What a value of `option` (or a positional) may be, from its type name:
// {A,B,C} lists the choices; FILE or DIR, or a plain text, is a path.
Offer values_of(const CLI::Option& option, const std::string& current) {
  const std::string type = option.get_type_name();
  const auto open = type.find('{');
  const auto close = type.find('}', open);
  if (open != std::string::npos && close != std::string::npos) {
    Offer offer;
    std::string choice;
    for (const char c : type.substr(open + 1, close - open - 1) + ",") {
      if (c != ',') {
        choice += c;
        continue;
      }
      if (starts_with(choice, current)) offer.words.push_back(choice);
      choice.clear();
    }
    return offer;
  }
  const std::string base = type.substr(0, type.find(':'));
  if (base.find("DIR") != std::string::npos) return {Kind::dirs, {}};
  if (base.find("FILE") != std::string::npos || base == "TEXT" ||
      option.get_name(true, false).find("FILE") != std::string::npos) {
    return {Kind::files, {}};
  }
  return {};
}

Offer options_of(const CLI::App& command, const std::vector<std::string>& given, const std::string& current) {
  Offer offer;
  for (const CLI::Option* o : command.get_options()) {
    for (const std::string& name : o->get_lnames()) {
      const std::string word = "--" + name;
      const bool there = std::find(given.begin(), given.end(), word) != given.end();
      if (starts_with(word, current) && (!there || repeatable(*o))) offer.words.push_back(word);
    }
  }
  return offer;
}

Offer complete(const CLI::App& cli, std::vector<std::string> words) {
  if (words.empty()) words.emplace_back();
  const std::string current = words.back();
  words.pop_back();
  if (words.empty()) {
    if (starts_with(current, "-")) return options_of(cli, {}, current);
    Offer offer;
    for (const CLI::App* c : shown_commands(cli)) {
      if (starts_with(c->get_name(), current)) offer.words.push_back(c->get_name());
    }
    return offer;
  }
  const CLI::App* command = shown_command(cli, words.front());
  if (command == nullptr) return {};
  // The word before the current one may be an option that waits for its value.
  std::size_t positionals = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const CLI::Option* option = long_option(*command, words[i]);
    if (option == nullptr) {
      if (!starts_with(words[i], "-")) ++positionals;
      continue;
    }
    if (!takes_value(*option)) continue;
    if (i + 1 == words.size()) return values_of(*option, current);
    ++i;
  }
  if (starts_with(current, "-")) return options_of(*command, words, current);
  const std::vector<const CLI::Option*> positional =
      command->get_options([](const CLI::Option* o) { return o->get_positional(); });
  if (positionals < positional.size()) return values_of(*positional[positionals], current);
  if (current.empty()) return options_of(*command, words, current);
  return {};
}

std::string printed(const Offer& offer) {
  std::string out = offer.kind == Kind::files ? "files\n" : offer.kind == Kind::dirs ? "dirs\n" : "words\n";
  for (const std::string& w : offer.words) out += w + "\n";
  return out;
}

}  // namespace

Command add_complete(CLI::App& cli) {
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* app = cli.add_subcommand("__complete", "What may come next on a command line, for shell completion");
  app->group("");
  app->add_option("words", *words, "the words after pgdta, the last the one being completed");
  return {app, [&cli, words] {
            print(printed(complete(cli, *words)));
            return 0;
          }};
}

}  // namespace app::cli
