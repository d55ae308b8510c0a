/*
 * Reads a whole 64-bit ELF file into one buffer and walks its section headers in place to the
 * dynamic symbol table, gathering the defined, visible names into a sorted set without duplicates.
 */
#include "elf_symbols.hpp"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

std::set<std::string> exported_symbols(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size test comes first, so the magic and the class byte are read only from a buffer that
    // holds a full header.
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error(path + " is not a 64-bit ELF file");

    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(file.data());
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(file.data() + header->e_shoff);
    std::set<std::string> names;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link is the index of the section holding its strings; st_name is
        // a byte offset into that section.
        const char *strings = file.data() + sections[sections[i].sh_link].sh_offset;
        const auto *symbols = reinterpret_cast<const Elf64_Sym *>(file.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is the reserved null symbol.
        for (size_t s = 1; s < count; ++s) {
            const int bind = ELF64_ST_BIND(symbols[s].st_info);
            const int visibility = ELF64_ST_VISIBILITY(symbols[s].st_other);
            if (symbols[s].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                visibility != STV_DEFAULT)
                continue;
            names.insert(strings + symbols[s].st_name);
        }
    }
    return names;
}
