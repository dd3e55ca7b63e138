// include_graph_test.cpp - the module's folders as an include graph, read
// from the sources themselves: core, charging, console and forms form no
// cycle, none of them reaches up to the module's entry (velko/module.h), the
// core reaches no other of them, and the module includes nothing but its own
// headers and the binding headers of the SDK (bbs/), the one way in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folder of velko/ -> the velko/ folders its files include ("" for a file
// at the top, such as velko/module.h).
using FolderGraph = std::map<std::string, std::set<std::string>>;

// Every quoted include of the file at PATH.
std::vector<std::string> quoted_includes(const fs::path &path) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    std::ifstream in(path);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, include)) found.push_back(m[1]);
    return found;
}

// The folder under velko/ of an include path "velko/a/b.h" ("a"), or of a
// top-level "velko/b.h" ("").
std::string folder_of(const std::string &include) {
    const std::string rest = include.substr(std::string("velko/").size());
    const auto slash = rest.find('/');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash);
}

struct ModuleSources {
    FolderGraph graph;
    std::vector<std::string> problems;  // includes a module file may not make
};

ModuleSources read_module(const fs::path &root) {
    ModuleSources sources;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const fs::path relative = fs::relative(entry.path(), root);
        const std::string from = relative.has_parent_path() ? relative.begin()->string() : "";
        sources.graph[from];
        for (const std::string &include : quoted_includes(entry.path())) {
            const std::string where = "velko/" + relative.generic_string() + " includes " + include;
            if (include.rfind("bbs/", 0) == 0) continue;
            if (include.rfind("velko/", 0) != 0) {
                sources.problems.push_back(where + " (neither the module's own nor the SDK's)");
                continue;
            }
            const std::string to = folder_of(include);
            if (to == from) continue;
            if (!from.empty() && to.empty()) sources.problems.push_back(where + " (the module's entry)");
            sources.graph[from].insert(to);
        }
    }
    return sources;
}

// A cycle of GRAPH as "a -> b -> a"; empty when there is none.
std::string find_cycle(const FolderGraph &graph) {
    std::map<std::string, int> mark;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::string cycle;
    auto visit = [&](auto &&self, const std::string &node) -> bool {
        mark[node] = 1;
        path.push_back(node);
        const auto it = graph.find(node);
        if (it != graph.end()) {
            for (const std::string &next : it->second) {
                if (mark[next] == 1) {
                    bool on = false;
                    for (const std::string &step : path) {
                        if (step == next) on = true;
                        if (on) cycle += (step.empty() ? "(top)" : step) + " -> ";
                    }
                    cycle += next.empty() ? "(top)" : next;
                    return true;
                }
                if (mark[next] == 0 && self(self, next)) return true;
            }
        }
        path.pop_back();
        mark[node] = 2;
        return false;
    };
    for (const auto &[node, edges] : graph)
        if (mark[node] == 0 && visit(visit, node)) break;
    return cycle;
}

TEST(IncludeGraph, FindsACycleWhereThereIsOne) {
    EXPECT_EQ(find_cycle({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}), "a -> b -> c -> a");
    EXPECT_EQ(find_cycle({{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}), "");
}

TEST(IncludeGraph, TheModulesFoldersFormNoCycle) {
    const ModuleSources sources = read_module(VELKO_MODULE_DIR);
    for (const char *folder : {"core", "charging", "console", "forms"})
        EXPECT_TRUE(sources.graph.count(folder)) << "no sources read in velko/" << folder;
    EXPECT_EQ(find_cycle(sources.graph), "");
    for (const std::string &problem : sources.problems) ADD_FAILURE() << problem;
}

TEST(IncludeGraph, TheCoreIncludesNoOtherFolder) {
    const ModuleSources sources = read_module(VELKO_MODULE_DIR);
    for (const std::string &to : sources.graph.at("core")) ADD_FAILURE() << "velko/core includes velko/" << to;
}

}  // namespace
