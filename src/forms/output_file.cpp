// Writing a report's file in one step: a temporary beside it, renamed over it once complete.
#include "forms/output_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace fs = std::filesystem;

void replace_file(const std::string& path, const std::function<void(const std::string&)>& fill) {
    auto fail = [&](const std::string& why) {
        throw std::runtime_error(_f("cannot write {}: {}", path, why));
    };
    if (path.empty()) fail(_("no file name"));
    std::error_code ec;
    if (fs::is_directory(path, ec)) fail(_("it is a folder"));
    const fs::path target(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The temporary lies in the target's own folder because rename cannot move a file across file
    // systems. mkstemp overwrites the X's in `tmp`, so the string then holds the real name.
    std::string tmp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) fail(std::strerror(errno));
    ::close(fd);
    try {
        try {
            fill(tmp);
        } catch (const std::exception& e) {
            // Adds `path` to the reason; the outer handler then removes the temporary.
            fail(e.what());
        }
        // mkstemp makes it readable by its owner alone; the file gets what any new file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // With a mask of 022 the file gets 0644.
        if (::chmod(tmp.c_str(), 0666 & ~mask) != 0) fail(std::strerror(errno));
        // Until this call succeeds the earlier file is untouched.
        if (std::rename(tmp.c_str(), path.c_str()) != 0) fail(std::strerror(errno));
    } catch (...) {
        fs::remove(tmp, ec);
        throw;
    }
}

void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error(std::strerror(errno));
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Saved before fclose, which may change errno.
    int err = errno;
    // Buffered bytes may reach the disk only here, so a full disk can first show as a failed
    // close. An earlier write error keeps its own reason.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) throw std::runtime_error(std::strerror(err));
}

}  // namespace liqcnv::cli
