/*
 * Loads the plug-in module once per process and serves its class registry to the commands. The
 * first Get builds the one PluginHost, which quiets the host, routes message boxes to stderr and
 * opens the library at ModulePath, throwing a Failure if that fails. Classes, FindClass and Create
 * all read through the opened library. PluginClassName and Hex only format values for output.
 */
#include "PluginHost.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

namespace cli {

// A non-empty NIMBAL_PLUGIN wins, and an empty one counts as unset; otherwise the module is looked
// for beside the resolved executable.
std::string ModulePath() {
    if (const char* env = std::getenv("NIMBAL_PLUGIN"); env && *env) return env;
    std::error_code ec;
    // If the link cannot be read, ec is set and exe is empty, so beside becomes the bare relative
    // name nimbal_utilities.so.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto beside = exe.parent_path() / "nimbal_utilities.so";
#ifdef NIMBAL_INSTALLED_MODULE_DIR
    // Installed, the module has a folder of its own.
    if (!std::filesystem::exists(beside, ec))
        return (exe.parent_path() / NIMBAL_INSTALLED_MODULE_DIR / "nimbal_utilities.so").string();
#endif
    return beside.string();
}

PluginHost& PluginHost::Get() {
    // A function-local static is built on the first call; if the constructor throws, the next Get
    // tries again.
    static PluginHost host;
    return host;
}

PluginHost::PluginHost() {
    // Quiet mode and the echo observer are set before the module opens, so anything reported while
    // it loads goes through them.
    GetCOREInterface()->SetQuietMode(TRUE);
    EchoMessageBoxes(true);
    std::string error;
    library_ = PluginLibrary::Open(ModulePath(), error);
    if (!library_) throw Failure{error};
}

void PluginHost::EchoMessageBoxes(bool on) {
    if (!on) {
        UiService::Get().SetObserver(nullptr);
        return;
    }
    UiService::Get().SetObserver([](const UiRecord& r) {
        if (r.kind == UiRecord::MessageBox)
            std::fprintf(stderr, "[%s] %s\n", ToUtf8(r.caption).c_str(), ToUtf8(r.text).c_str());
    });
}

std::vector<ClassDesc*> PluginHost::Classes() {
    std::vector<ClassDesc*> out;
    // The vector is rebuilt on every call, so FindClass is a linear scan over a fresh copy.
    for (int i = 0; i < library_->NumClasses(); ++i) out.push_back(library_->Class(i));
    return out;
}

ClassDesc* PluginHost::FindClass(const std::string& name) {
    // Exact, case-sensitive match on the UTF-8 name; the first match in registry order wins, and
    // null means none.
    for (ClassDesc* cd : Classes())
        if (ToUtf8(cd->ClassName()) == name) return cd;
    return nullptr;
}

ReferenceTarget* PluginHost::Create(ClassDesc* cd) {
    // The dynamic_cast turns a null result, or an instance that is no ReferenceTarget, into a
    // Failure naming the class.
    auto* obj = dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(FALSE)));
    if (!obj) throw Failure{"cannot create " + ToUtf8(cd->ClassName())};
    return obj;
}

std::string PluginClassName(Animatable* obj) {
    const char* mangled = typeid(*obj).name();
    int status = 0;
    // On failure __cxa_demangle returns null with a non-zero status, so the mangled name is kept;
    // freeing null does nothing.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // Everything up to the last "::" is dropped, so "Nimbal::Mtl" becomes "Mtl".
    if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

std::string Hex(uint32_t v) {
    char buf[16];
    // Always 0x and eight upper-case digits: 255 gives "0x000000FF".
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace cli
