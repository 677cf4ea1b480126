/*
 * Chooses a proxy mesh format from a file name by matching the name's lowercased ending against
 * PROXY_FORMATS, and builds the older-format test and the file dialog filter from the same table.
 * entryFor scans the table in order and returns the first entry whose extension ends the name.
 * formatForFile falls back to the first entry, the library's own format, when nothing matches. The
 * error type and the refusal logging shared by every format are defined here as well.
 */
#include "Proxy/ioFormats/FileFormats.h"

#include <cctype>

#include "core-interface/Debug.h"

namespace Nimbal {

FileError::FileError(const String& fileName)
    : Exception(String("Cannot open/read/write file '") + fileName + "'", STOP_CODE) {}

FileError::FileError(const String& fileName, const char* reason)
    : Exception(String("Cannot open/read/write file '") + fileName + "': " + reason, STOP_CODE) {}

void logRefusal(const char* format, const Exception& e) { DEBUG_PRINT(String(format) + ": " + e.getMessage()); }

namespace {

// Compares the last n code units with the ASCII suffix widened to char16_t. For "mesh.obj" and
// ".obj", n is 4 and text[4..7] is compared; a name shorter than the suffix never matches.
bool endsWith(const std::u16string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (text[text.size() - n + i] != char16_t(suffix[i])) return false;
    return true;
}

std::u16string lowerCase(const String& fileName) {
    std::u16string lower(fileName.c_wstr(), size_t(fileName.length()));
    // tolower is defined for byte values only; extensions are ASCII anyway.
    for (char16_t& c : lower)
        if (c < 0x80) c = char16_t(std::tolower(c));
    return lower;
}

// The table's entry for a file name; null when no extension matches.
const ProxyFormatEntry* entryFor(const String& fileName) {
    const std::u16string lower = lowerCase(fileName);
    for (const ProxyFormatEntry& entry : PROXY_FORMATS)
        if (endsWith(lower, entry.extension)) return &entry;
    return nullptr;
}

template <typename Format>
Abstract::FileFormat* make(const String& fileName) {
    return new Format(fileName);
}

}  // namespace

// clang-format off
constinit const ProxyFormatEntry PROXY_FORMATS[5] = {
    {".nproxy", &make<NProxyFormat>}, {".obj", &make<ObjFormat>},        {".nmesh", &make<NMeshFormat>},
    {".nbin", &make<NBinFormat>},     {".nzmesh", &make<ZipMeshFormat>},
};
// clang-format on

Abstract::FileFormat* formatForFile(const String& fileName) {
    const ProxyFormatEntry* entry = entryFor(fileName);
    // An unknown extension, or a name with none, gets the first entry's maker.
    return (entry ? entry->make : PROXY_FORMATS[0].make)(fileName);
}

bool isOlderProxyFormat(const String& fileName) {
    const ProxyFormatEntry* entry = entryFor(fileName);
    // The first entry is the library's own format, so only a match on a later entry counts;
    // unknown names give false.
    return entry && entry != &PROXY_FORMATS[0];
}

std::string proxyFileFilter() {
    std::string label, patterns;
    for (const ProxyFormatEntry& entry : PROXY_FORMATS)
        label += std::string(label.empty() ? "" : ", ") + "*" + entry.extension;
    for (const ProxyFormatEntry& entry : PROXY_FORMATS)
        if (&entry != &PROXY_FORMATS[0]) patterns += std::string("*") + entry.extension + ";";
    // Label and patterns follow the table, but the first extension moves to the end of the
    // patterns: "All formats (*.nproxy, *.obj, *.nmesh, *.nbin,
    // *.nzmesh)|*.obj;*.nmesh;*.nbin;*.nzmesh;*.nproxy|".
    return "All formats (" + label + ")|" + patterns + "*" + PROXY_FORMATS[0].extension + "|";
}

}  // namespace Nimbal
