// The plug-in module's dynamic symbol table, as the loading process sees it:
// the host's entry points, and nothing of the library's own.
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Names of the symbols the module defines and makes visible to the process.
std::vector<std::string> ExportedSymbols(const std::string& path, std::string& error) {
    // The whole module is read into memory. Every offset below is checked against its size before
    // anything is copied out.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Files shorter than an ELF64 header, without the ELF magic, or of 32-bit class are refused
    // before any header field is read.
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64) {
        error = "not a 64-bit ELF file";
        return {};
    }
    // Tests that [offset, offset + size) fits inside the file without computing offset + size,
    // which could wrap around for large values.
    auto at = [&](uint64_t offset, uint64_t size) { return offset <= bytes.size() && size <= bytes.size() - offset; };
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    // An entry size other than sizeof(Elf64_Shdr) would make the copy below misread the table, so
    // such a file is refused.
    if (header.e_shentsize != sizeof(Elf64_Shdr) ||
        !at(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr))) {
        error = "bad section table";
        return {};
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    std::vector<std::string> names;
    for (const Elf64_Shdr& s : sections) {
        // Only the dynamic symbol table is read. Its sh_link names its string table, and a link
        // out of range skips the section.
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[s.sh_link];
        // A table or string table lying outside the file stops the scan, keeping whatever names
        // were already found.
        if (!at(s.sh_offset, s.sh_size) || !at(strings.sh_offset, strings.sh_size) || strings.sh_size == 0) break;
        // Entry 0 of an ELF symbol table is the reserved null symbol, so reading starts at 1.
        for (uint64_t i = 1; i < s.sh_size / sizeof(Elf64_Sym); ++i) {
            Elf64_Sym sym;
            std::memcpy(&sym, bytes.data() + s.sh_offset + i * sizeof(Elf64_Sym), sizeof sym);
            const int binding = ELF64_ST_BIND(sym.st_info);
            // Undefined symbols are imports, and local ones are invisible to the loader. Only
            // defined global, weak or unique symbols count as exported.
            if (sym.st_shndx == SHN_UNDEF ||
                (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE))
                continue;
            if (sym.st_name >= strings.sh_size) continue;
            const char* name = bytes.data() + strings.sh_offset + sym.st_name;
            // strnlen stops at the end of the string table, so a name without a terminator cannot
            // run past it.
            names.emplace_back(name, strnlen(name, strings.sh_size - sym.st_name));
        }
    }
    if (names.empty()) error = "no dynamic symbols";
    return names;
}

std::string Demangled(const std::string& name) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, which unique_ptr frees with std::free. A non-zero
    // status, as for plain C names, returns the name unchanged.
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 ? std::string(text.get()) : name;
}

TEST(ModuleSymbols, ExportsTheEntryPointsAndNothingOfTheLibrary) {
    std::string error;
    const auto names = ExportedSymbols(std::string(NIMBAL_BIN_DIR) + "/nimbal_utilities.so", error);
    ASSERT_FALSE(names.empty()) << error;
    const std::set<std::string> exported(names.begin(), names.end());
    // Each of the seven entry points must be a defined, visible symbol. A missing one fails with
    // its name.
    for (const char* entry : {"LibDescription", "LibNumberClasses", "LibClassDesc", "LibVersion", "LibInitialize",
                              "LibShutdown", "CanAutoDefer"})
        EXPECT_TRUE(exported.count(entry)) << entry << " is not exported";
    std::vector<std::string> leaked;
    for (const std::string& name : names)
        if (Demangled(name).find("Nimbal::") != std::string::npos) leaked.push_back(Demangled(name));
    EXPECT_TRUE(leaked.empty()) << leaked.size() << " of the library's symbols are exported, the first: "
                                << (leaked.empty() ? "" : leaked.front());
}

}  // namespace
