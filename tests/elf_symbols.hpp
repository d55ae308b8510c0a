// The dynamic symbols a shared library defines, read from its ELF file.
#pragma once

#include <set>
#include <string>

// Names of the global and weak symbols that the library defines and exports.
std::set<std::string> exported_symbols(const std::string &path);
