/*
 * Turns the option and command tables into three texts: a roff section, a Markdown list and a bash
 * completion script. Each is built by walking the tables and appending to a string, so a changed
 * row reaches all three. The manual gathers the rows of one name under one heading, while the
 * README keeps a line per row. The script is fixed text cut where `case` branches belong, with the
 * generated branches set between the pieces and the file patterns filled in last.
 */
#include "option_docs.h"

#include <set>
#include <span>
#include <string_view>

#include "command_line.h"
#include "option_table.h"
#include "world_finder.h"

namespace {

// ---- the manual page ----

// Text for roff: backslashes and dashes escaped, a line never taken for a request.
std::string roff(std::string_view text) {
  // "\&" prints nothing but takes the first place on the line, where a dot or quote would start a
  // request. Just the start of the text is checked, so the text must hold no line breaks.
  std::string out = text.starts_with('.') || text.starts_with('\'') ? "\\&" : "";
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

// The option names in the order of their first row.
std::vector<std::string_view> option_names() {
  // The views point at the table's string literals, so they outlive this call. "--memory-limit"
  // has four rows but is listed once, at the place of its first.
  std::vector<std::string_view> names;
  std::set<std::string_view> seen;
  for (const OptionInfo& o : option_table())
    if (seen.insert(o.name).second) names.emplace_back(o.name);
  return names;
}

// ---- the completion script ----

// "*.@([wW][rR][lL]|...)": names ending in one of `extensions`, in any case (extglob).
std::string name_pattern(std::span<const char* const> extensions) {
  std::string out = "*.@(";
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    if (i) out += "|";
    // The + 1 skips the extension's first character, the dot, which the "*." above already
    // supplies.
    for (const char* c = extensions[i] + 1; *c; ++c) {
      const char lower = *c >= 'A' && *c <= 'Z' ? char(*c - 'A' + 'a') : *c;
      const char upper = lower >= 'a' && lower <= 'z' ? char(lower - 'a' + 'A') : lower;
      // A character without case stands bare: an ending ".x3d" gives "[xX]3[dD]".
      out += lower == upper ? std::string(1, lower) : std::string("[") + lower + upper + "]";
    }
  }
  return out + ")";
}

// The names of the options of `command` whose rows satisfy `wanted`, separated by spaces.
template <class Wanted>
std::string names_where(PelvrmlCommand command, Wanted wanted) {
  // For convert and the folder test this gives "--out-dir --search-path --confine". A name comes
  // out once per command because no two rows share both a name and a command.
  std::string out;
  for (const OptionInfo& o : option_table())
    if ((o.commands & command) && wanted(o)) out.append(out.empty() ? "" : " ").append(o.name);
  return out;
}

// The `case` branch that sets what the completion knows of one command.
std::string command_branch(const CommandName& c) {
  std::string out = "    " + std::string(c.name) + ")\n";
  // The value goes between double quotes unescaped, so names and arguments in the tables must hold
  // no quote, dollar sign, backquote or backslash.
  const auto variable = [&out](const char* name, const std::string& value) {
    out.append("      ").append(name).append("=\"").append(value).append("\"\n");
  };
  variable("options", names_where(c.bit, [](const OptionInfo&) { return true; }));
  variable("values", names_where(c.bit, [](const OptionInfo& o) { return o.value != nullptr; }));
  variable("folders",
           names_where(c.bit, [](const OptionInfo& o) { return o.kind == OptionValue::folder; }));
  // A null many_with becomes an empty string, which the script's `-n $many` test reads as "no
  // batch form".
  out += "      arguments=\"" + std::string(c.arguments) + "\" many=\"" +
         (c.many_with ? c.many_with : "") + "\" ;;\n";
  return out;
}

// The `case` branches for the values of the choices ("render --view").
std::string choice_branches() {
  // Yields a branch such as "render --view", the command and option joined by a space, which is
  // the word the script's inner `case` compares. A row of kind choice must have non-null choices,
  // as they are appended unchecked.
  std::string out;
  for (const OptionInfo& o : option_table()) {
    if (o.kind != OptionValue::choice) continue;
    for (const CommandName& c : command_names())
      if (o.commands & c.bit)
        out += "      \"" + std::string(c.name) + " " + o.name + "\") _pelvrml_words \"" +
               o.choices + "\" ;;\n";
  }
  return out;
}

// Ends inside an open `case`, so the command branches must follow directly. The words offered for
// the first argument are written out here, not generated: a new command has to be added to them
// too. In _pelvrml_files the "!" turns compgen's exclusion filter round, so that matching names
// are kept, and the user's extglob setting is restored afterwards.
constexpr const char* kCompletionHead =
    R"(# bash completion for pelvrml. Made by the build from pelvrml's option table
# (app/support/option_table.cpp): change the table, not this file.

# Adds the words of $1 that start with $cur.
_pelvrml_words() {
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -W "$1" -- "$cur")
}

# Adds the files whose names match the extended pattern $1, and the folders, that start with $cur.
_pelvrml_files() {
  local restore
  restore=$(shopt -p extglob)
  shopt -s extglob
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!$1" -- "$cur")
  eval "$restore"
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
  compopt -o filenames 2>/dev/null
}

_pelvrml() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  # bash cuts "--name=value" into "--name", "=" and "value".
  if [[ $cur == "=" ]]; then
    cur=
  elif [[ $prev == "=" ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  fi
  if ((COMP_CWORD == 1)); then
    _pelvrml_words "import convert check render --help --version"
    return
  fi
  local options values folders arguments many
  case ${COMP_WORDS[1]} in
)";

// The "*)" branch has to come after the generated ones, since bash takes the first pattern that
// matches. The lists are padded with spaces so that an option matches only as a whole word.
constexpr const char* kCompletionValues = R"(    *) return ;;
  esac
  # The value of an option.
  if ((COMP_CWORD > 2)) && [[ " $values " == *" $prev "* ]]; then
    case "${COMP_WORDS[1]} $prev" in
)";

// Counts the plain arguments before the cursor to pick a kind: in "render a.wrl " n is 1, so a
// picture is offered. Option values are skipped in both forms, "--size 640x480" and
// "--size=640x480", the latter reaching the loop as three words. The batch option is looked for
// after the cursor as well. Past the last kind, only "worlds" repeats.
constexpr const char* kCompletionTail = R"(    esac
    [[ " $folders " == *" $prev "* ]] && mapfile -t COMPREPLY < <(compgen -d -- "$cur") &&
      compopt -o filenames 2>/dev/null
    return
  fi
  if [[ $cur == -* ]]; then
    _pelvrml_words "$options"
    return
  fi
  # Which argument this is: the words before it that are neither options nor their values.
  local i word n=0 batch=
  for ((i = 2; i < ${#COMP_WORDS[@]}; i++)); do
    word=${COMP_WORDS[i]}
    [[ -n $many && ($word == "$many" || $word == "$many="*) ]] && batch=1
    ((i >= COMP_CWORD)) && continue
    if [[ $word == "=" ]]; then
      ((i++))
    elif [[ $word == -* ]]; then
      [[ " $values " == *" $word "* && ${COMP_WORDS[i+1]} != "=" ]] && ((i++))
    elif [[ $word != "" ]]; then
      ((n++))
    fi
  done
  local kinds=($arguments) kind
  if [[ -n $batch ]]; then
    kind=worlds
  elif ((n < ${#kinds[@]})); then
    kind=${kinds[n]}
  else
    kind=${kinds[-1]}
    [[ $kind == worlds ]] || return
  fi
  case $kind in
    world | worlds) _pelvrml_files "WORLDS" ;;
    picture) _pelvrml_files "PICTURES" ;;
  esac
}

complete -F _pelvrml pelvrml
)";

// Replaces the first occurrence only, matching case; a text without the mark comes back unchanged.
std::string replaced(std::string text, std::string_view mark, const std::string& with) {
  const std::size_t at = text.find(mark);
  return at == std::string::npos ? text : text.replace(at, mark.size(), with);
}

}  // namespace

std::string manual_options() {
  std::string out = ".SH OPTIONS\n";
  for (const std::string_view name : option_names()) {
    bool first = true;
    // The whole table is walked again for each name, so rows that lie apart still meet under one
    // heading: "--json" gets its import text, a ".br", then its check text.
    for (const OptionInfo& o : option_table()) {
      if (name != o.name) continue;
      if (first)
        out += ".TP\n" + (o.value ? ".BI " + roff(o.name) + " \" " + o.value + "\"\n"
                                  : ".B " + roff(o.name) + "\n");
      else
        out += ".br\n";
      first = false;
      // The period is added here, as in readme_options, so descriptions in the table must not end
      // with one.
      out.append("(")
          .append(roff(command_list(o.commands)))
          .append(") ")
          .append(roff(o.description))
          .append(".\n");
    }
  }
  return out;
}

std::string readme_options() {
  std::string out;
  for (const OptionInfo& o : option_table())
    out.append("- `")
        .append(option_usage(o))
        .append("` (")
        .append(command_list(o.commands))
        .append("): ")
        .append(o.description)
        .append(".\n");
  return out;
}

std::string completion_script() {
  std::string out = kCompletionHead;
  for (const CommandName& c : command_names()) out += command_branch(c);
  // The order is fixed: each piece closes or continues the `case` that the one before it left
  // open.
  out += kCompletionValues + choice_branches() + kCompletionTail;
  out = replaced(out, "WORLDS", name_pattern(kWorldExtensions));
  return replaced(out, "PICTURES", name_pattern(kPictureExtensions));
}
