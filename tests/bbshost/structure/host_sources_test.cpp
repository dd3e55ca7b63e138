// host_sources_test.cpp - rules of the host's sources, read from the sources
// themselves (every .h, .cpp and CMakeLists.txt under bbshost/):
//   - the host knows no module: no file includes anything of a module's
//     folder, and none names the shipped module, in any letter case. What the
//     host knows of a module it reads from the module's description file at
//     run time.
//   - every thread the host starts is started by start_host_thread
//     (core/host_thread.h), which blocks the stop signals from the thread's
//     first instruction: no other file makes a std::thread, a std::jthread,
//     a std::async task or a pthread.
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

// The one pair of files that may start a thread itself.
const std::string kThreadStarter[] = {"core/host_thread.h", "core/host_thread.cpp"};

// The lines of TEXT (from FILE) that start a thread other than through
// start_host_thread: a std::thread made with a callable (a temporary, a
// variable, or in place into a container of threads), a std::jthread, a
// std::async task, a pthread_create. Comments are not read.
std::vector<std::string> bare_threads(const std::string &file, const std::string &text) {
    static const std::regex made(R"re(std::thread\s*[({]|std::thread\s+\w+\s*[({]|std::jthread|std::async\b|pthread_create\b)re");
    static const std::regex container(R"re(<\s*std::thread\s*>)re");
    static const std::regex emplaced(R"re(\.\s*emplace(_back|_front)?\s*\()re");
    const bool holds_threads = std::regex_search(text, container);
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string code = line.substr(0, line.find("//"));
        if (std::regex_search(code, made) ||
            (holds_threads && std::regex_search(code, emplaced) && code.find("start_host_thread") == std::string::npos))
            found.push_back(file + ":" + std::to_string(number) + ": starts a thread without start_host_thread: " + line);
    }
    return found;
}

// Every .h, .cpp and CMakeLists.txt under bbshost/, by its path there, with its text.
std::vector<std::pair<std::string, std::string>> host_sources() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &entry : fs::recursive_directory_iterator(HOST_SOURCE_DIR)) {
        const fs::path &path = entry.path();
        const std::string ext = path.extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && path.filename() != "CMakeLists.txt"))
            continue;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files.emplace_back(fs::relative(path, HOST_SOURCE_DIR).generic_string(), text.str());
    }
    return files;
}

TEST(HostSources, TheThreadCheckFindsEveryWayToStartAThread) {
    struct Case {
        const char *text;
        std::size_t found;
    } cases[] = {
        {"std::thread thread;\nstd::vector<std::thread> threads_;\nfor (std::thread &t : threads_) t.join();\n", 0},
        {"threads_.push_back(start_host_thread(\"bbs-w\", [this] { work(); }));\nstd::vector<std::thread> t;\n", 0},
        {"thread = start_host_thread(\"bbs-commit\", [this] { run(); });\n", 0},
        {"// a std::thread(f) would take the signals\n", 0},
        {"committer_->thread = std::thread([this] { run(); });\n", 1},
        {"std::thread t{[] {}};\n", 1},
        {"std::thread worker(run, 1);\n", 1},
        {"auto f = std::async(std::launch::async, run);\n", 1},
        {"std::jthread j([] {});\n", 1},
        {"pthread_create(&id, nullptr, run, nullptr);\n", 1},
        {"std::vector<std::thread> threads_;\nthreads_.emplace_back([this] { work(); });\n", 1},
        {"std::deque< std::thread > pool;\npool.emplace_front(work);\nother.emplace(1);\n", 2},
    };
    for (const Case &c : cases) EXPECT_EQ(bare_threads("f.cpp", c.text).size(), c.found) << c.text;
}

TEST(HostSources, EveryThreadIsStartedByStartHostThread) {
    std::size_t read = 0, starter_seen = 0;
    for (const auto &[file, text] : host_sources()) {
        ++read;
        if (std::find(std::begin(kThreadStarter), std::end(kThreadStarter), file) != std::end(kThreadStarter)) {
            ++starter_seen;
            continue;
        }
        for (const std::string &bare : bare_threads(file, text)) ADD_FAILURE() << "bbshost/" << bare;
    }
    EXPECT_GT(read, 100u) << "the host's sources were not found under " << HOST_SOURCE_DIR;
    EXPECT_EQ(starter_seen, std::size(kThreadStarter)) << "bbshost/core/host_thread.* are not there";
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
    const std::vector<std::pair<std::string, std::string>> files = host_sources();
    for (const auto &[name, text] : files)
        for (const std::string &tie : module_ties(name, text)) ADD_FAILURE() << "bbshost/" << tie;
    EXPECT_GT(files.size(), 100u) << "the host's sources were not found under " << HOST_SOURCE_DIR;
}

}  // namespace
