// host_sources_test.cpp - the host knows no module: read from its sources
// themselves (every .h, .cpp and CMakeLists.txt under bbshost/), no file
// includes anything of a module's folder, and none names the shipped module,
// in any letter case. What the host knows of a module it reads from the
// module's description file at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The lines of TEXT (from FILE) that tie the host to a module: a quoted
// include of a module header, or a mention of the shipped module's name.
std::vector<std::string> module_ties(const std::string &file, const std::string &text) {
    static const std::regex include(R"re(^\s*#\s*include\s*"velko/)re");
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (std::regex_search(line, include))
            found.push_back(file + ":" + std::to_string(number) + ": includes a module header: " + line);
        else if (lower.find("velko") != std::string::npos)
            found.push_back(file + ":" + std::to_string(number) + ": names the module: " + line);
    }
    return found;
}

TEST(HostSources, TheCheckFindsIncludesAndNamesInAnyCase) {
    struct Case {
        const char *text;
        std::size_t ties;
    } cases[] = {
        {"#include \"bbs/host_session.h\"\n#include \"bbshost/core/host_core.h\"\n", 0},
        {"#include \"velko/core/records.h\"\n", 1},
        {"  #  include \"velko/module.h\"\n", 1},
        {"// read VELKOATE.DAT\n", 1},
        {"const char *m = \"Velko\";\nint x;\nnames = [\"velko\"]\n", 2},
    };
    for (const Case &c : cases) EXPECT_EQ(module_ties("f.cpp", c.text).size(), c.ties) << c.text;
}

TEST(HostSources, NoHostFileIncludesOrNamesTheModule) {
    std::size_t read = 0;
    for (const auto &entry : fs::recursive_directory_iterator(HOST_SOURCE_DIR)) {
        const fs::path &path = entry.path();
        const std::string ext = path.extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && path.filename() != "CMakeLists.txt"))
            continue;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        ++read;
        for (const std::string &tie : module_ties(fs::relative(path, HOST_SOURCE_DIR).generic_string(), text.str()))
            ADD_FAILURE() << "bbshost/" << tie;
    }
    EXPECT_GT(read, 100u) << "the host's sources were not found under " << HOST_SOURCE_DIR;
}

}  // namespace
