// liqcnv as its users install it, from this build: `cmake --install` into a temporary prefix;
// a program of the suite built against the installed tree with find_package and again with
// pkg-config, each liquidating the demo convenio through the installed library; the installed
// command's --version and man page; and the Debian packages `make package` makes, read back
// with dpkg-deb. The build is the one whose liqcnv binary the tests run (LIQCNV_BIN): its
// CMakeCache.txt names the cmake, cpack and compiler it was made with.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/cli_fixture.hpp"
#include "liqcnv/version.hpp"

namespace liqcnv::test {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> r;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
}

// The subcommands that `liqcnv --help` lists.
std::vector<std::string> subcommands(const std::string& help) {
    std::vector<std::string> r;
    bool in = false;
    for (const auto& l : lines_of(help)) {
        if (l == "Subcommands:") {
            in = true;
        } else if (in && l.empty()) {
            break;
        } else if (in && l.size() > 2 && l.compare(0, 2, "  ") == 0 && l[2] != ' ') {
            r.push_back(l.substr(2, l.find(' ', 2) - 2));
        }
    }
    return r;
}

// The packages a Depends field names ("libc6 (>= 2.34), libpq5 (>= 9.1~)": libc6 and libpq5).
std::set<std::string> package_names(const std::string& depends) {
    std::set<std::string> r;
    std::istringstream in(depends);
    for (std::string item; std::getline(in, item, ',');) {
        const auto start = item.find_first_not_of(' ');
        if (start != std::string::npos)
            r.insert(item.substr(start, item.find_first_of(" (|", start) - start));
    }
    return r;
}

// The text of a man page's section as man prints it: from below its heading to the next line
// at the margin (the next heading, or the page's footer).
std::string section(const std::string& page, const std::string& heading) {
    const auto at = page.find("\n" + heading + "\n");
    if (at == std::string::npos) return "";
    const auto from = at + heading.size() + 2;
    for (auto i = page.find('\n', from); i != std::string::npos && i + 1 < page.size();
         i = page.find('\n', i + 1))
        if (page[i + 1] != ' ' && page[i + 1] != '\n') return page.substr(from, i + 1 - from);
    return page.substr(from);
}

// Whether a line of the text starts, after its indent, with the piece.
bool has_line(const std::string& text, const std::string& piece) {
    for (const auto& l : lines_of(text)) {
        const auto start = l.find_first_not_of(' ');
        if (start != std::string::npos && l.compare(start, piece.size(), piece) == 0) return true;
    }
    return false;
}

class Installed : public ::testing::Test {
  protected:
    fs::path dir_, build_;
    std::map<std::string, std::string> cache_;

    void SetUp() override {
        const char* bin = std::getenv("LIQCNV_BIN");
        ASSERT_NE(bin, nullptr) << "LIQCNV_BIN names the liqcnv binary of the build under test";
        build_ = fs::path(bin).parent_path();
        std::ifstream in(build_ / "CMakeCache.txt");
        ASSERT_TRUE(in) << "no CMakeCache.txt beside " << bin;
        for (std::string l; std::getline(in, l);) {
            auto colon = l.find(':'), eq = l.find('=');
            if (l.empty() || l[0] == '#' || l[0] == '/' || colon == std::string::npos ||
                eq == std::string::npos || colon > eq)
                continue;
            cache_[l.substr(0, colon)] = l.substr(eq + 1);
        }
        std::string tmpl = (fs::temp_directory_path() / "liqcnv_install_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::string cached(const std::string& name) {
        auto it = cache_.find(name);
        return it == cache_.end() ? "" : it->second;
    }
    // Compiler and linker flags a program linking this build's library needs besides the
    // library's own: a sanitized library wants the sanitizers' runtime.
    std::string sanitize_flags() {
        return cached("LIQCNV_SANITIZE") == "ON" ? "-fsanitize=address,undefined" : "";
    }
    // Runs a shell command line in the test's folder; stdin away from any terminal.
    Result sh(const std::string& line) {
        const std::string out = (dir_ / "sh.out").string(), err = (dir_ / "sh.err").string();
        const std::string c = "cd " + quote(dir_.string()) + " && { " + line + "; } </dev/null >" +
                              quote(out) + " 2>" + quote(err);
        const int st = std::system(c.c_str());
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
    }
    // `cmake --install` of the build under a prefix in the test's folder.
    fs::path install() {
        const fs::path prefix = dir_ / "prefix";
        auto r = sh(quote(cached("CMAKE_COMMAND")) + " --install " + quote(build_.string()) +
                    " --prefix " + quote(prefix.string()));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return prefix;
    }
    // The library folder under a prefix.
    std::string libdir() {
        const std::string d = cached("CMAKE_INSTALL_LIBDIR");
        return d.empty() ? "lib" : d;
    }
    // The Debian package holding a file, by the path the dynamic loader found it at (on a
    // merged /usr the packages may name it with or without /usr).
    std::string package_of(const std::string& path) {
        std::vector<std::string> tries{path, fs::weakly_canonical(path).string()};
        for (std::string p : std::vector<std::string>(tries))
            tries.push_back(p.rfind("/usr/", 0) == 0 ? p.substr(4) : "/usr" + p);
        for (const auto& p : tries) {
            auto r = sh("dpkg-query -S " + quote(p));
            if (r.status == 0) return r.out.substr(0, r.out.find_first_of(":,"));
        }
        return "";
    }
};

TEST_F(Installed, ProgramsBuiltWithFindPackageAndPkgConfigRunTheLiquidation) {
    const fs::path prefix = install();
    const std::string liqcnv = quote((prefix / "bin" / "liqcnv").string());
    const std::string db = (dir_ / "demo.db").string();
    ASSERT_EQ(sh(liqcnv + " demo --db " + quote(db)).status, 0);
    auto report = sh(liqcnv + " report --db " + quote(db) +
                     " --convenio DEMO --year 2024 --month 01 --period 01 --format json");
    ASSERT_EQ(report.status, 0) << report.err;
    const auto doc = nlohmann::json::parse(report.out);
    const int64_t rows = doc["total"]["rows"].get<int64_t>();
    const int64_t cents = std::llround(doc["total"]["value"].get<double>() * 100);
    ASSERT_GT(rows, 0);

    const fs::path source = fs::path(LIQCNV_SOURCE_DIR) / "tests" / "install" / "consumer";
    const std::string flags = sanitize_flags();
    // With find_package: only the installed prefix is searched.
    auto cmake = sh(quote(cached("CMAKE_COMMAND")) + " -S " + quote(source.string()) +
                    " -B cmake-build -DCMAKE_PREFIX_PATH=" + quote(prefix.string()) +
                    " -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_COMPILER=" +
                    quote(cached("CMAKE_CXX_COMPILER")) + " -DCMAKE_CXX_FLAGS=" + quote(flags) +
                    " && " + quote(cached("CMAKE_COMMAND")) + " --build cmake-build");
    ASSERT_EQ(cmake.status, 0) << cmake.out << cmake.err;
    // With pkg-config: the flags it gives and the language version the .pc asks for.
    auto pc = sh("export PKG_CONFIG_PATH=" + quote((prefix / libdir() / "pkgconfig").string()) +
                 "; " + quote(cached("CMAKE_CXX_COMPILER")) + " -std=c++20 " + flags + " " +
                 quote((source / "consumer.cpp").string()) +
                 " -o consumer-pc $(pkg-config --cflags --libs liqcnv)");
    ASSERT_EQ(pc.status, 0) << pc.out << pc.err;

    const std::string expected = "version " + std::string(program_version()) + "\nrows " +
                                 std::to_string(rows) + " cents " + std::to_string(cents) + "\n";
    for (const std::string program : {"cmake-build/consumer", "./consumer-pc"}) {
        // Each run replaces the period's rows, after the question the program answers OK.
        auto r = sh(program + " " + quote(db) + " DEMO 2024 01 01 trace.txt");
        EXPECT_EQ(r.status, 0) << program << ": " << r.err;
        EXPECT_EQ(r.out, expected) << program;
    }
    auto again = sh(liqcnv + " report --db " + quote(db) +
                    " --convenio DEMO --year 2024 --month 01 --period 01 --format json");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["total"], doc["total"]);
}

TEST_F(Installed, CommandTellsItsVersionAndHasAManPageOfEveryCommand) {
    const fs::path prefix = install();
    const std::string liqcnv = quote((prefix / "bin" / "liqcnv").string());

    // The installed command finds its catalog under the prefix, away from the build.
    auto es = sh("LANG=es_CO.UTF-8 " + liqcnv + " --help");
    EXPECT_TRUE(has(es.out, "Subcomandos:\n")) << es.out;

    auto v = sh(liqcnv + " --version");
    ASSERT_EQ(v.status, 0) << v.err;
    const auto lines = lines_of(v.out);
    ASSERT_EQ(lines.size(), 3u) << v.out;
    EXPECT_EQ(lines[0], "liqcnv " + std::string(program_version()));
    EXPECT_EQ(lines[1], "SQLite " + std::string(sqlite3_libversion()));
    EXPECT_EQ(lines[2].rfind("libpq " + std::to_string(PQlibVersion() / 10000) + ".", 0), 0u)
        << lines[2];
    // Built from a checkout, the version names its commit.
    if (fs::exists(fs::path(LIQCNV_SOURCE_DIR) / ".git")) {
        auto head = sh("git -C " + quote(LIQCNV_SOURCE_DIR) + " rev-parse --short HEAD");
        ASSERT_EQ(head.status, 0) << head.err;
        EXPECT_TRUE(has(lines[0], " (git ")) << lines[0];
        EXPECT_TRUE(has(lines[0], head.out.substr(0, 7))) << lines[0] << " / " << head.out;
    }

    const fs::path page = prefix / "share" / "man" / "man1" / "liqcnv.1";
    ASSERT_TRUE(fs::exists(page)) << "no man page: was help2man found when the build was set up?";
    auto man = sh("LC_ALL=C MANWIDTH=120 man --warnings --nh --nj -l " + quote(page.string()));
    ASSERT_EQ(man.status, 0) << man.err;
    EXPECT_EQ(man.err, "") << "warnings of groff";
    const std::string& text = man.out;
    for (const char* heading : {"NAME", "SYNOPSIS", "OPTIONS", "COMMANDS", "EXIT STATUS"})
        EXPECT_NE(section(text, heading), "") << heading << "\n" << text;
    EXPECT_TRUE(has_line(section(text, "OPTIONS"), "--version")) << text;
    EXPECT_TRUE(has_line(section(text, "EXIT STATUS"), "3")) << text;

    // Every subcommand of the help has a section with each of its options, and a synopsis.
    auto help = sh(liqcnv + " --help");
    ASSERT_EQ(help.status, 0) << help.err;
    const auto subs = subcommands(help.out);
    ASSERT_GE(subs.size(), 4u) << help.out;
    for (const auto& s : subs) {
        std::string heading = "LIQCNV ";
        for (char c : s) heading += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string own = section(text, heading);
        ASSERT_NE(own, "") << heading << "\n" << text;
        EXPECT_TRUE(has_line(section(text, "SYNOPSIS"), "liqcnv " + s + " [OPTIONS]")) << s;
        auto sub = sh(liqcnv + " " + s + " --help");
        ASSERT_EQ(sub.status, 0) << sub.err;
        for (const auto& l : lines_of(sub.out)) {
            if (l.rfind("  -", 0) != 0) continue;
            const std::string option = l.substr(2, l.find(' ', 2) - 2);
            EXPECT_TRUE(has_line(own, option)) << s << " " << option << "\n" << own;
        }
    }
}

TEST_F(Installed, DebianPackagesHoldTheirFilesAndDeclareTheirDependencies) {
    // As in `make package` once it has built: cpack packages the tree as it is, and never
    // rebuilds the test programs running beside this one.
    auto cpack = sh(quote(cached("CMAKE_CPACK_COMMAND")) + " --config " +
                    quote((build_ / "CPackConfig.cmake").string()) + " -B pkg");
    ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
    const std::string version(program_version(), std::strcspn(program_version(), " "));
    auto arch = sh("dpkg --print-architecture");
    ASSERT_EQ(arch.status, 0) << arch.err;
    const std::string suffix = "_" + version + "_" + arch.out.substr(0, arch.out.find('\n'));
    const std::string command = "pkg/liqcnv" + suffix + ".deb";
    const std::string dev = "pkg/liqcnv-dev" + suffix + ".deb";
    const std::string libdir = "./usr/" + this->libdir();

    auto field = [&](const std::string& deb, const std::string& name) {
        auto r = sh("dpkg-deb -f " + deb + " " + name);
        EXPECT_EQ(r.status, 0) << deb << ": " << r.err;
        return r.out.substr(0, r.out.find('\n'));
    };
    auto contents = [&](const std::string& deb) {
        auto r = sh("dpkg-deb -c " + deb);
        EXPECT_EQ(r.status, 0) << deb << ": " << r.err;
        std::set<std::string> files;
        for (const auto& l : lines_of(r.out)) {
            const auto at = l.find(" ./");
            if (at != std::string::npos && l.back() != '/') files.insert(l.substr(at + 1));
        }
        return files;
    };
    auto under = [](const std::set<std::string>& files, const std::string& dir) {
        for (const auto& f : files)
            if (f.rfind(dir, 0) == 0) return true;
        return false;
    };
    const fs::path source(LIQCNV_SOURCE_DIR);

    // The command's package: the command, its man page, the documentation.
    EXPECT_EQ(field(command, "Package"), "liqcnv");
    EXPECT_EQ(field(command, "Version"), version);
    EXPECT_NE(field(command, "Maintainer"), "");
    EXPECT_NE(field(command, "Description"), "");
    auto files = contents(command);
    for (const char* f :
         {"./usr/bin/liqcnv", "./usr/share/man/man1/liqcnv.1", "./usr/share/doc/liqcnv/README.md",
          "./usr/share/locale/es/LC_MESSAGES/liqcnv.mo"})
        EXPECT_EQ(files.count(f), 1u) << f;
    for (const auto& doc : fs::recursive_directory_iterator(source / "docs")) {
        if (!doc.is_regular_file()) continue;  // the pictures of the README in their folder too
        EXPECT_EQ(files.count("./usr/share/doc/liqcnv/" +
                              fs::relative(doc.path(), source / "docs").string()),
                  1u)
            << doc.path();
    }
    EXPECT_FALSE(under(files, "./usr/include/")) << "headers belong to liqcnv-dev";
    EXPECT_FALSE(under(files, libdir + "/")) << "the library belongs to liqcnv-dev";

    // It depends on the package of every library the command links, and the command runs.
    const auto depends = package_names(field(command, "Depends"));
    ASSERT_EQ(sh("dpkg-deb -x " + command + " root").status, 0);
    auto readelf = sh("readelf -d root/usr/bin/liqcnv");
    ASSERT_EQ(readelf.status, 0) << readelf.err;
    auto ldd = sh("ldd root/usr/bin/liqcnv");
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    std::set<std::string> needed;
    for (const auto& l : lines_of(readelf.out)) {
        const auto open = l.find("(NEEDED)"), name = l.find('[');
        if (open == std::string::npos || name == std::string::npos) continue;
        const std::string soname = l.substr(name + 1, l.find(']') - name - 1);
        const auto at = ldd.out.find("\t" + soname + " => /");
        ASSERT_NE(at, std::string::npos) << soname << " not found by the loader\n" << ldd.out;
        const auto from = at + soname.size() + 5;
        const std::string path = ldd.out.substr(from, ldd.out.find(' ', from) - from);
        const std::string package = package_of(path);
        EXPECT_NE(package, "") << path << " belongs to no Debian package";
        needed.insert(package);
    }
    for (const char* lib : {"libsqlite3-0", "libpq5"}) EXPECT_EQ(needed.count(lib), 1u) << lib;
    for (const auto& p : needed)
        EXPECT_EQ(depends.count(p), 1u)
            << p << " missing from Depends: " << field(command, "Depends");
    auto v = sh("root/usr/bin/liqcnv --version");
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(lines_of(v.out).at(0), "liqcnv " + std::string(program_version()));

    // The development package: library, headers, CMake package, pkg-config file, and the
    // development packages of what the library links.
    EXPECT_EQ(field(dev, "Package"), "liqcnv-dev");
    EXPECT_EQ(field(dev, "Version"), version);
    const auto dev_depends = package_names(field(dev, "Depends"));
    for (const char* p : {"libsqlite3-dev", "libpq-dev", "libfmt-dev"})
        EXPECT_EQ(dev_depends.count(p), 1u) << p << ": " << field(dev, "Depends");
    files = contents(dev);
    for (const std::string& f :
         {libdir + "/libliqcnv.a", libdir + "/cmake/liqcnv/liqcnvConfig.cmake",
          libdir + "/cmake/liqcnv/liqcnvConfigVersion.cmake",
          libdir + "/cmake/liqcnv/liqcnvTargets.cmake", libdir + "/pkgconfig/liqcnv.pc"})
        EXPECT_EQ(files.count(f), 1u) << f;
    for (const auto& h : fs::directory_iterator(source / "include" / "liqcnv"))
        EXPECT_EQ(files.count("./usr/include/liqcnv/" + h.path().filename().string()), 1u)
            << h.path();
    EXPECT_FALSE(under(files, "./usr/bin/")) << "the command belongs to liqcnv";
    // Its liqcnv.pc names the tree it is unpacked in.
    ASSERT_EQ(sh("dpkg-deb -x " + dev + " dev").status, 0);
    auto includedir = sh("PKG_CONFIG_PATH=dev/" + libdir +
                         "/pkgconfig pkg-config "
                         "--variable=includedir liqcnv");
    ASSERT_EQ(includedir.status, 0) << includedir.err;
    EXPECT_TRUE(fs::exists(
        dir_ / (includedir.out.substr(0, includedir.out.find('\n')) + "/liqcnv/liqcnv.hpp")))
        << includedir.out;
}

}  // namespace
}  // namespace liqcnv::test
