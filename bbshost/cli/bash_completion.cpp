// bash_completion.cpp - the bash completion script (bash_completion.h).
#include "bbshost/cli/bash_completion.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "bbshost/cli/completion_hint.h"

namespace bbshost {
namespace {

// Names the script writes unquoted into case patterns and word lists.
const std::string &plain(const std::string &word) {
    if (word.empty() || word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") !=
                            std::string::npos)
        throw std::logic_error(fmt::format("bash completion: \"{}\" is not a plain word", word));
    return word;
}

std::string joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) text += (text.empty() ? "" : " ") + plain(word);
    return text;
}

// The word the script's _bbshost_complete takes for VALUE.
std::string value_word(const CompletedValue &value) {
    switch (value.kind) {
    case CompletedValue::Kind::none: break;
    case CompletedValue::Kind::text: return "text";
    case CompletedValue::Kind::folder: return "folder";
    case CompletedValue::Kind::file: return "file";
    case CompletedValue::Kind::words: return "words " + joined(value.words);
    }
    return {};
}

// The case branches of the four tables, one command at a time.
struct Tables {
    std::string subcommands, options, option_values, arguments;
};

void add_branch(std::string &table, const std::string &pattern, const std::string &value) {
    if (!value.empty()) table += fmt::format("    '{}') echo '{}' ;;\n", pattern, value);
}

// Adds COMMAND, named KEY (its words from the program on), and the commands
// under it.
void add_command(CLI::App &command, const std::string &key, Tables &tables) {
    std::vector<std::string> subcommands, options, arguments;
    for (CLI::App *sub : command.get_subcommands([](CLI::App *) { return true; }))
        if (!sub->get_group().empty()) subcommands.push_back(sub->get_name());
    for (CLI::Option *option : command.get_options()) {
        if (option->get_group().empty()) continue;
        const std::string value = value_word(completed_value(*option));
        if (!option->nonpositional()) {
            // An argument that takes several words takes their places.
            const int places = std::max(1, std::min(option->get_expected_max(), 8));
            for (int place = 0; place < places; ++place) arguments.push_back(value);
            continue;
        }
        std::vector<std::string> names;
        for (const std::string &name : option->get_snames()) names.push_back("-" + plain(name));
        for (const std::string &name : option->get_lnames()) names.push_back("--" + plain(name));
        options.insert(options.end(), names.begin(), names.end());
        if (value.empty()) continue;
        std::string pattern;
        for (const std::string &name : names) pattern += (pattern.empty() ? "'" : "'|'") + key + " " + name;
        tables.option_values += fmt::format("    {}') echo '{}' ;;\n", pattern, value);
    }
    add_branch(tables.subcommands, key, joined(subcommands));
    add_branch(tables.options, key, joined(options));
    std::string argument_words;
    for (const std::string &word : arguments) argument_words += (argument_words.empty() ? "" : " ") + word;
    add_branch(tables.arguments, key, argument_words);
    for (CLI::App *sub : command.get_subcommands([](CLI::App *) { return true; }))
        if (!sub->get_group().empty()) add_command(*sub, key + " " + sub->get_name(), tables);
}

// The completion function: walks the words before the cursor to the
// command they name, then completes the word at the cursor from the tables.
constexpr std::string_view kCompletionFunction =
    R"bash(# Fills COMPREPLY with what $1 offers for the word $2: "folder", "file",
# "text" (nothing), or "words W..."; $3 goes in front of each (the
# "--option=" of a word bash did not split at the "=").
_bbshost_complete() {
    case ${1%% *} in
    folder)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$2") ;;
    file)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$2") ;;
    words)
        mapfile -t COMPREPLY < <(compgen -W "${1#words}" -- "$2") ;;
    esac
    if [[ -n $3 ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$3}")
    fi
}

_bbshost() {
    local cur=${COMP_WORDS[COMP_CWORD]} key=bbshost word value option= prefix=
    local i arguments=0 options_end=0
    COMPREPLY=()
    # The command the words before the cursor name, and how many of its
    # arguments they give. An option's value is the next word, or the word
    # after a "=" that bash split off ("--png=FILE").
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((!options_end)) && [[ $word == -- ]]; then
            options_end=1
        elif ((!options_end)) && [[ $word == -* ]]; then
            if [[ ${COMP_WORDS[i + 1]} == = ]]; then
                i=$((i + 2))
            elif [[ $word != *=* && -n $(_bbshost_option_value "$key" "$word") ]]; then
                i=$((i + 1))
            fi
        elif [[ -n $(_bbshost_subcommands "$key") ]]; then
            # A word that names no command leads to no completion.
            key+=" $word"
        else
            arguments=$((arguments + 1))
        fi
    done
    # An option's value at the cursor: "--png FILE", "--png=FILE".
    if ((!options_end)); then
        if [[ $cur == = ]]; then
            option=${COMP_WORDS[COMP_CWORD - 1]} cur=
        elif ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == = ]]; then
            option=${COMP_WORDS[COMP_CWORD - 2]}
        elif [[ $cur == --*=* ]]; then
            option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
        elif ((COMP_CWORD >= 2)); then
            option=${COMP_WORDS[COMP_CWORD - 1]}
        fi
    fi
    if [[ $option == -* ]]; then
        value=$(_bbshost_option_value "$key" "$option")
        if [[ -n $value ]]; then
            _bbshost_complete "$value" "$cur" "$prefix"
            return 0
        fi
    fi
    if ((!options_end)) && [[ $cur == -* ]]; then
        _bbshost_complete "words $(_bbshost_options "$key")" "$cur"
        return 0
    fi
    value=$(_bbshost_subcommands "$key")
    if [[ -n $value ]]; then
        _bbshost_complete "words $value" "$cur"
        return 0
    fi
    local -a places
    read -r -a places <<<"$(_bbshost_arguments "$key")"
    if ((arguments < ${#places[@]})); then
        _bbshost_complete "${places[arguments]}" "$cur"
    fi
    return 0
}

complete -F _bbshost bbshost
)bash";

}  // namespace

std::string bash_completion_script(CLI::App &app) {
    Tables tables;
    add_command(app, plain(app.get_name()), tables);
    const auto table = [](const char *name, const char *about, const char *subject, const std::string &branches) {
        return fmt::format("# {}\n{}() {{\n    case {} in\n{}    esac\n}}\n\n", about, name, subject, branches);
    };
    return "# bash completion for bbshost, written by `bbshost completion bash` from\n"
           "# the program's own commands and options.\n"
           "#\n"
           "# A command is named by its words from the program on, e.g.\n"
           "# \"bbshost account add\".\n\n" +
           table("_bbshost_subcommands", "The subcommands of the command $1.", "$1", tables.subcommands) +
           table("_bbshost_options", "The options of the command $1.", "$1", tables.options) +
           table("_bbshost_option_value",
                 "What the value of the option $2 of the command $1 completes as\n"
                 "# (see _bbshost_complete); nothing for a flag.",
                 "\"$1 $2\"", tables.option_values) +
           table("_bbshost_arguments", "What each argument of the command $1 completes as, in order.", "$1",
                 tables.arguments) +
           std::string(kCompletionFunction);
}

}  // namespace bbshost
