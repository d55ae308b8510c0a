// What the library shows the process it is loaded into.
#include <gtest/gtest.h>

#include "elf_symbols.hpp"

TEST(Exports, OnlyTheThreeEntryPoints)
{
    const std::set<std::string> expected = {"godot_gdnative_init", "godot_gdnative_terminate",
                                            "godot_nativescript_init"};
    EXPECT_EQ(exported_symbols(VORN_LIBRARY_PATH), expected);
}
