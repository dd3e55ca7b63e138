// folder_hint.cpp - the data folder given in the wrong place (folder_hint.h).
#include "bbshost/cli/folder_hint.h"

#include <fmt/format.h>

#include <algorithm>

#include "bbshost/cli/cli_text.h"
#include "bbshost/config/config_file.h"

namespace bbshost {

bool is_data_folder(const std::filesystem::path &path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error) &&
           std::filesystem::is_regular_file(path / std::string(CONFIG_FILE_NAME), error);
}

namespace {

std::string command_line(const std::vector<std::string> &words) {
    std::string line = "bbshost";
    for (const std::string &word : words) line += " " + shell_word(word);
    return line;
}

}  // namespace

std::optional<std::string> misplaced_folder_hint(const std::vector<std::string> &args,
                                                 const std::vector<std::string> &command, const std::string &folder) {
    if (folder.empty() || is_data_folder(folder)) return std::nullopt;
    std::vector<std::string> words(args.begin() + (args.empty() ? 0 : 1), args.end());
    const auto at = std::find(words.begin(), words.end(), folder);
    if (at == words.end()) return std::nullopt;
    // A file of the folder in its place: bbshost.toml, host.db, ...
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    if (!parent.empty() && is_data_folder(parent)) {
        *at = parent.string();
        return fmt::format("{} is a file of the data folder {}: did you mean `{}`?", escaped(folder),
                           escaped(parent.string()), command_line(words));
    }
    // Another word that is a data folder: it goes where the folder goes.
    for (auto other = words.begin() + std::ptrdiff_t(std::min(command.size(), words.size())); other != words.end();
         ++other) {
        if (other == at || other->empty() || (*other)[0] == '-' || !is_data_folder(*other)) continue;
        const std::string found = *other;
        words.erase(other);
        words.insert(std::find(words.begin(), words.end(), folder), found);
        return fmt::format("{} is not a data folder, but {} is: did you mean `{}`?", escaped(folder), escaped(found),
                           command_line(words));
    }
    return std::nullopt;
}

}  // namespace bbshost
