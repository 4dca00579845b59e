// The direction of the rooms of src/ (docs/architecture.md): a room includes only the rooms
// beneath it, and the library includes no room of the command. The linker cannot keep this (an
// object pulled in from above serves a call from below too), so the includes are read here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A room's height; rooms of one height are peers and never include each other. A folder of
// src/ missing here fails the test, so a new room is placed on purpose.
const std::map<std::string, int> kRank = {
    {"foundations", 0}, {"services", 0}, {"run", 0},    {"policies", 0}, {"platform", 0},
    {"program", 1},     {"review", 2},   {"import", 2}, {"forms", 3},    {"serve", 4},
    {"demo", 4},        {"round", 4},    {"cli", 5},
};

TEST(Rooms, EveryIncludeGoesDownward) {
    const fs::path src = fs::path(LIQCNV_SOURCE_DIR) / "src";
    const std::regex include(R"re(^\s*#\s*include\s+"([a-z_0-9]+)/)re");
    std::vector<std::string> wrong;
    for (const auto& room : fs::directory_iterator(src)) {
        if (!room.is_directory()) continue;
        const std::string from = room.path().filename();
        auto at = kRank.find(from);
        ASSERT_NE(at, kRank.end()) << "src/" << from << " is a room without a place in the order";
        for (const auto& f : fs::recursive_directory_iterator(room.path())) {
            if (!f.is_regular_file()) continue;
            std::ifstream in(f.path());
            std::smatch m;
            for (std::string line; std::getline(in, line);) {
                if (!std::regex_search(line, m, include)) continue;
                const std::string to = m[1];
                auto t = kRank.find(to);
                if (t == kRank.end() || to == from) continue;  // include/liqcnv/, the own room
                const bool library = at->second == 0 && t->second == 0;
                if (!library && t->second >= at->second)
                    wrong.push_back(fs::relative(f.path(), src).string() + " includes " + to + "/");
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << [&] {
        std::string s;
        for (const auto& w : wrong) s += w + "\n";
        return s;
    }();
}

}  // namespace
