/*
 * Exercises three parts of the WinApi layer on a POSIX host: the directory listing getFiles, the
 * development switch read from an environment variable, and the dialog functions routed through a
 * replaceable handler. The listing tests build a fresh small tree in SetUp and delete it in
 * TearDown, so each test sees the same files. Listings are compared in name order as '/'-separated
 * paths, relative to the root unless full paths are asked for. The environment and handler tests
 * put back what they change, so later tests see the process state they started with.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core-interface/WinApi.h"

namespace WinApi = Nimbal::WinApi;
using Nimbal::Stack;
using Nimbal::String;

namespace {

// Converts the returned Stack to UTF-8 std::strings in iteration order, so EXPECT_EQ can compare
// against vector literals and a mismatch prints readable paths.
std::vector<std::string> utf8(const Stack<String>& paths) {
    std::vector<std::string> out;
    for (const String& p : paths) out.push_back(p.toUtf8());
    return out;
}

// A small tree: files at two depths, an empty directory and a link back to
// the root that must not send the listing round in circles.
class GetFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the directory name keeps test processes running side by side from
        // sharing a tree; remove_all first clears a tree left behind by an earlier crashed run
        // with the same id.
        root_ = std::filesystem::temp_directory_path() / ("nimbal-getfiles-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "sub" / "deep");
        std::filesystem::create_directories(root_ / "empty");
        // Each file gets one byte so it exists as a regular file; the names with '/' land in the
        // subdirectories created just above, which must already exist.
        for (const char* name : {"b.obj", "a.nbin", "sub/c.nmesh", "sub/deep/d.obj"})
            std::ofstream(root_ / name) << "x";
        // The link points at the root itself, so a recursive listing that descended into directory
        // links would never end; the expected recursive result lists "sub/loop" once and nothing
        // beneath it.
        std::filesystem::create_directory_symlink(root_, root_ / "sub" / "loop");
    }
    // std::filesystem::remove_all removes the link itself rather than following it, so the loop
    // cannot make teardown recurse.
    void TearDown() override { std::filesystem::remove_all(root_); }

    String root() const { return String::fromUtf8(root_.string()); }

    std::filesystem::path root_;
};

}  // namespace

// The three flags are, in order, recursive, include directories and full paths, as the expected
// results below show.
TEST_F(GetFilesTest, FlagsSelectDepthKindAndForm) {
    using V = std::vector<std::string>;
    EXPECT_EQ(utf8(WinApi::getFiles(root(), true, false, false)),
              (V{"a.nbin", "b.obj", "sub/c.nmesh", "sub/deep/d.obj"}));
    EXPECT_EQ(utf8(WinApi::getFiles(root(), false, false, false)), (V{"a.nbin", "b.obj"}));
    // Directories count as entries on their own: "empty" appears although it holds no files.
    EXPECT_EQ(utf8(WinApi::getFiles(root(), false, true, false)), (V{"a.nbin", "b.obj", "empty", "sub"}));
    EXPECT_EQ(utf8(WinApi::getFiles(root(), true, true, false)),
              (V{"a.nbin", "b.obj", "empty", "sub", "sub/c.nmesh", "sub/deep", "sub/deep/d.obj", "sub/loop"}));

    // The expected full paths join the root and the name with exactly one '/'.
    const std::string prefix = root_.string() + "/";
    EXPECT_EQ(utf8(WinApi::getFiles(root(), false, false, true)), (V{prefix + "a.nbin", prefix + "b.obj"}));
    // A trailing separator on the root is not doubled.
    EXPECT_EQ(utf8(WinApi::getFiles(String::fromUtf8(prefix), false, false, true)),
              (V{prefix + "a.nbin", prefix + "b.obj"}));
}

// A missing path, a regular file and an empty String all give an empty list rather than an error.
TEST_F(GetFilesTest, RootThatIsNoDirectoryGivesNothing) {
    EXPECT_TRUE(WinApi::getFiles(String::fromUtf8((root_ / "missing").string()), true, false, true).isEmpty());
    EXPECT_TRUE(WinApi::getFiles(String::fromUtf8((root_ / "b.obj").string()), true, false, true).isEmpty());
    EXPECT_TRUE(WinApi::getFiles(String(), true, false, true).isEmpty());
}

TEST(WinApi, DevelopmentFlagIsExactlyOne) {
    const char* saved = std::getenv("NIMBAL_DEVELOPMENT");
    // The value is copied because the pointer returned by getenv may no longer be valid once
    // setenv runs.
    const std::string keep = saved ? saved : "";
    struct Case {
        const char* value;
        bool expected;
    };
    // Only the exact string "1" counts: "1 " with a trailing space and the empty string are both
    // false.
    for (Case c : {Case{"1", true}, Case{"0", false}, Case{"yes", false}, Case{"1 ", false}, Case{"", false}}) {
        ::setenv("NIMBAL_DEVELOPMENT", c.value, 1);
        EXPECT_EQ(WinApi::isDevelopmentEnviro(), c.expected) << '"' << c.value << '"';
    }
    ::unsetenv("NIMBAL_DEVELOPMENT");
    EXPECT_FALSE(WinApi::isDevelopmentEnviro());
    // Restores the variable only if it existed before, so a variable that was unset stays unset.
    if (saved) ::setenv("NIMBAL_DEVELOPMENT", keep.c_str(), 1);
}

TEST(WinApi, DialogsCancelUnlessAHandlerAnswers) {
    int owner = 0;
    // With no handler installed, both dialogs return an empty String, the same value a cancel
    // gives.
    EXPECT_TRUE(WinApi::dirSelectDlg(&owner, "Pick", "/tmp").isEmpty());
    EXPECT_TRUE(WinApi::filenameSaveDlg(&owner, "Save", "*.nproxy").isEmpty());

    // Answers are used up in order, one per dialog call; an empty String answer stands for the
    // user cancelling.
    WinApi::ScriptedDialogHandler script;
    script.queueAnswer("/data/proxies");
    script.queueAnswer(String());  // the user cancels the second one
    // setDialogHandler returns the handler it replaces, kept so it can be put back at the end.
    WinApi::DialogHandler* previous = WinApi::setDialogHandler(&script);

    EXPECT_EQ(WinApi::dirSelectDlg(&owner, "Select a root directory with proxies", "/start"), String("/data/proxies"));
    EXPECT_TRUE(WinApi::filenameSaveDlg(nullptr, "Save proxy", "Nimbal Proxy (*.nproxy)|*.nproxy").isEmpty());
    // The third call finds no answer left and returns empty, but it is still recorded, which is
    // why three requests are expected.
    EXPECT_TRUE(WinApi::dirSelectDlg(nullptr, "Again", "").isEmpty());  // script exhausted

    // Each request keeps the dialog kind, the owner pointer as passed, the title and the third
    // argument as detail.
    ASSERT_EQ(script.requests().size(), 3u);
    const auto& first = script.requests()[0];
    EXPECT_EQ(first.kind, WinApi::ScriptedDialogHandler::Kind::SelectDirectory);
    EXPECT_EQ(first.owner, &owner);
    EXPECT_EQ(first.title, String("Select a root directory with proxies"));
    EXPECT_EQ(first.detail, String("/start"));
    const auto& second = script.requests()[1];
    EXPECT_EQ(second.kind, WinApi::ScriptedDialogHandler::Kind::SaveFilename);
    EXPECT_EQ(second.detail, String("Nimbal Proxy (*.nproxy)|*.nproxy"));

    // Putting the old handler back returns the scripted one, which proves it was the active
    // handler; after that, dialogs come back empty as before.
    EXPECT_EQ(WinApi::setDialogHandler(previous), &script);
    EXPECT_TRUE(WinApi::dirSelectDlg(nullptr, "Pick", "").isEmpty());
}
