// A folder of a test's own under the test framework's temporary folder. It is
// removed when the object goes, which a failed assertion's return reaches as
// well, so a failing test leaves nothing behind either.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace nimbaltest {

class TempDir {
public:
    // `tag` shows in the folder's name; the process id and a counter keep
    // folders of tests running at once apart.
    explicit TempDir(const std::string& tag = "test") {
        static int counter = 0;
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("nimbal-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Names of what the folder holds, in no particular order.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

}  // namespace nimbaltest
