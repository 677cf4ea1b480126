// The tool as a user runs it, and the plug-in module as a host loads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/run_nimbal.h"
#include "host/Max.h"

namespace {

using clitest::kBin;
using Result = clitest::Outcome;

// Runs the built binary through the shell with an optional prefix such as "env -u NAME" and
// discards stderr, so only the exit code and stdout are checked.
Result Nimbal(const std::string& args, const std::string& env = "") {
    return clitest::RunShell(env + " " + kBin + "/nimbal " + args + " 2>/dev/null");
}

TEST(Cli, ClassesListsTheRegistryThroughTheModule) {
    // Without NIMBAL_DEVELOPMENT the registry lists 24 rows; row 10 is the proxy, whose class id
    // is the one the module test looks up. With the variable set, two more rows follow at the end,
    // 26 in all.
    const Result pub = Nimbal("classes --json", "env -u NIMBAL_DEVELOPMENT");
    ASSERT_EQ(pub.code, 0);
    const auto rows = nlohmann::json::parse(pub.out);
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[10]["class"], "Proxy");
    EXPECT_EQ(rows[10]["className"], "NProxy");
    EXPECT_EQ(rows[10]["category"], "Nimbal");
    EXPECT_EQ(rows[10]["superClassId"], 16);
    EXPECT_EQ(rows[10]["classId"], nlohmann::json({0x2B0264BC, 0x05EC07F5}));
    EXPECT_EQ(rows[4]["category"], "Environment");

    const Result dev = Nimbal("classes --json", "NIMBAL_DEVELOPMENT=1");
    ASSERT_EQ(dev.code, 0);
    const auto all = nlohmann::json::parse(dev.out);
    ASSERT_EQ(all.size(), 26u);
    EXPECT_EQ(all[25]["className"], "NimbalColorMapper");
    EXPECT_EQ(all[24]["class"], "FractalTex");
}

TEST(Cli, ParamsShowsTheBlockFromTheDescriptor) {
    const Result r = Nimbal("params NimbalAO --json");
    ASSERT_EQ(r.code, 0);
    const auto c = nlohmann::json::parse(r.out);
    EXPECT_EQ(c["className"], "NimbalAO");
    EXPECT_EQ(c["block"]["name"], "NimbalAoPb");
    EXPECT_EQ(c["block"]["id"], 0);
    ASSERT_TRUE(c["params"].is_array());
    bool sawTable = false;
    for (const auto& p : c["params"]) {
        for (const char* key : {"id", "name", "type", "animatable", "default", "range"})
            EXPECT_TRUE(p.contains(key)) << key;
        // A type with bit 0x800 set counts as the table parameter, and the block must contain at
        // least one.
        if (p["type"].get<int>() & 0x800) sawTable = true;
    }
    EXPECT_TRUE(sawTable);
    EXPECT_TRUE(Nimbal("params --all --json").code == 0);
}

TEST(Cli, ErrorsHaveTheirExitCodes) {
    // Exit code 1 is for failures at run time, such as an unknown class or a module path that
    // cannot load; 2 is for usage errors: a missing argument, an unknown command or an unknown
    // option.
    EXPECT_EQ(Nimbal("params NoSuchClass").code, 1);
    EXPECT_EQ(Nimbal("params").code, 2);
    EXPECT_EQ(Nimbal("no-such-command").code, 2);
    EXPECT_EQ(Nimbal("classes --bogus").code, 2);
    EXPECT_EQ(Nimbal("classes", "NIMBAL_PLUGIN=/nonexistent/module.so").code, 1);
    const Result v = Nimbal("--version");
    EXPECT_EQ(v.code, 0);
    EXPECT_NE(v.out.find("nimbal"), std::string::npos);
}

TEST(Cli, DemoSavesAndReloadsEveryClass) {
    // The folder is removed first so leftovers from an earlier run cannot satisfy the existence
    // checks, and removed again at the end.
    const auto dir = std::filesystem::temp_directory_path() / "nimbal-demo-test";
    std::filesystem::remove_all(dir);
    const Result r = Nimbal("demo --spp 1 --out " + dir.string());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "demo.nscene"));
    // The road ends with the scatter scene rendered under a sun and its sky.
    EXPECT_TRUE(std::filesystem::exists(dir / "render.nscene"));
    EXPECT_TRUE(std::filesystem::exists(dir / "render.png"));
    EXPECT_NE(r.out.find("under a sun and its sky through Camera (480x360, 1 samples per pixel"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("every parameter is equal"), std::string::npos) << r.out;
    // The typical road: a mesh saved as a proxy, rendered from the proxy's file.
    EXPECT_TRUE(std::filesystem::exists(dir / "torus.nproxy"));
    // The proxy's mesh counts and its status are checked as printed text, so a change in the
    // wording fails the test.
    EXPECT_NE(r.out.find("render mesh from the proxy: 1152 vertices, 2304 faces"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("proxy status: Proxy loaded: '"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

TEST(PluginModule, HostLoadsItThroughTheEntryPoints) {
    std::string error;
    // Opens the module as a host would: 24 classes, the same as the public registry, and a library
    // version equal to the host's.
    auto lib = PluginLibrary::Open(kBin + "/nimbal_utilities.so", error);
    ASSERT_TRUE(lib) << error;
    EXPECT_EQ(ToUtf8(lib->Description()), "Nimbal renderer utilities library");
    EXPECT_EQ(lib->Entry().CanAutoDefer(), 0u);
    EXPECT_EQ(lib->Entry().LibVersion(), Get3DSMAXVersion());
    ASSERT_EQ(lib->NumClasses(), 24);
    ClassDesc* proxy = ClassDirectory::Get().FindClass(GEOMOBJECT_CLASS_ID, Class_ID(0x2B0264BC, 0x05EC07F5));
    ASSERT_NE(proxy, nullptr);
    EXPECT_NE(proxy->HInstance(), nullptr);
    // Create returns the object as Animatable, which is cast down to ReferenceTarget to read its
    // first sub-anim name; DeleteMe frees it at the end.
    auto* obj = dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(proxy->Create(FALSE)));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(ToUtf8(obj->SubAnimName(0)), "Pblock");
    obj->DeleteMe();
}

TEST(PluginModule, NotAPluginIsRefused) {
    std::string error;
    // A path that does not exist must fail with a non-empty error message.
    EXPECT_FALSE(PluginLibrary::Open("/nonexistent.so", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
