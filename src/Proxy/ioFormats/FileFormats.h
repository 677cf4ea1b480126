#pragma once

// Proxy mesh files: the format interface, the choice of a format from a file
// name, the file-information record and the error every format raises on
// input/output failure.

#include <ctime>
#include <string>

#include "core-interface/Exception.h"
#include "core-interface/Object.h"
#include "core-interface/String.h"
#include "host/Mesh.h"

namespace Nimbal {

// Names of the scene object a proxy file was made from.
struct ProxyFileInfo {
    String originalMaterialName;
    String originalObjectName;
};

namespace Abstract {

// One mesh file. Instances come from formatForFile (core heap) and are
// released through the virtual destructor.
class FileFormat : public Polymorphic {
public:
    explicit FileFormat(const String& name) : fileName(name) {}
    ~FileFormat() override = default;

    // False for any failure: content that does not match the format as well as
    // input/output errors (a FileError raised inside is caught here). Only
    // exceptions other than the library's Exception pass through.
    virtual bool read(Mesh& mesh, ProxyFileInfo& info) = 0;
    virtual bool write(const Mesh& mesh, const ProxyFileInfo& info) = 0;

    const String& getFileName() const { return fileName; }

protected:
    String fileName;
};

}  // namespace Abstract

// A new format chosen by the (case-insensitive) extension of the name; owned
// by the caller. Names with an unknown extension get the proxy format.
Abstract::FileFormat* formatForFile(const String& fileName);

// "Cannot open/read/write file '<name>'", code 123; with a reason, ": " and
// the reason follow, for the log.
class FileError : public Exception {
public:
    explicit FileError(const String& fileName);
    FileError(const String& fileName, const char* reason);
};

// Logs why a format refused its file: "<format>: " and the message.
// `nimbal proxy info` shows the line to the user.
void logRefusal(const char* format, const Exception& e);

// The library's own format: text header plus one zlib stream. Reads and writes.
class NProxyFormat : public Abstract::FileFormat {
public:
    using Abstract::FileFormat::FileFormat;
    bool read(Mesh& mesh, ProxyFileInfo& info) override;
    bool write(const Mesh& mesh, const ProxyFileInfo& info) override;

    // The local time written as "Date created". Tests install a fixed clock;
    // null restores the system clock. Returns the clock that was installed.
    using LocalClock = std::tm (*)();
    static LocalClock setLocalClock(LocalClock clock);
};

// The read-only formats: asking one to write is a programming error, raised
// from this header (their writers are defined here, not in a source file).

// Wavefront text meshes (read only).
class ObjFormat : public Abstract::FileFormat {
public:
    using Abstract::FileFormat::FileFormat;
    bool read(Mesh& mesh, ProxyFileInfo& info) override;
    bool write(const Mesh&, const ProxyFileInfo&) override { NIMBAL_STOP(); }
};

// Legacy uncompressed binary mesh (read only).
class NMeshFormat : public Abstract::FileFormat {
public:
    using Abstract::FileFormat::FileFormat;
    bool read(Mesh& mesh, ProxyFileInfo& info) override;
    bool write(const Mesh&, const ProxyFileInfo&) override { NIMBAL_STOP(); }
};

// Legacy sectioned binary mesh (read only).
class NBinFormat : public Abstract::FileFormat {
public:
    using Abstract::FileFormat::FileFormat;
    bool read(Mesh& mesh, ProxyFileInfo& info) override;
    bool write(const Mesh&, const ProxyFileInfo&) override { NIMBAL_STOP(); }
};

// Legacy mesh layout inside one zlib stream (read only).
class ZipMeshFormat : public Abstract::FileFormat {
public:
    using Abstract::FileFormat::FileFormat;
    bool read(Mesh& mesh, ProxyFileInfo& info) override;
    bool write(const Mesh&, const ProxyFileInfo&) override { NIMBAL_STOP(); }
};

// The proxy's file formats by extension (lower case): its own first, then
// those it reads from older files and other programs. The choice of a
// format by file name, the directory conversion and the file dialog's filter
// follow this table; the tool reads the filter back from the module.
struct ProxyFormatEntry {
    const char* extension;
    Abstract::FileFormat* (*make)(const String& fileName);
};
extern const ProxyFormatEntry PROXY_FORMATS[5];

// True for a name ending (case-insensitively) in an older format's extension:
// what convertProxiesInDirectory converts.
bool isOlderProxyFormat(const String& fileName);

// The file dialog's filter: "All formats (*.nproxy, *.obj, ...)|" with every
// extension in the table's order, then the patterns, older formats first.
std::string proxyFileFilter();

}  // namespace Nimbal
