// A scratch folder that goes with the test, optionally a named folder inside it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vorn_test {

struct ScratchDir {
    std::filesystem::path root;
    std::filesystem::path path;
    explicit ScratchDir(const std::string &leaf = "")
    {
        char pattern[] = "/tmp/vorn-test-XXXXXX";
        root = mkdtemp(pattern);
        path = leaf.empty() ? root : root / std::filesystem::u8path(leaf);
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(root); }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    void write(const std::string &name, const std::string &text) const
    {
        std::ofstream(path / name, std::ios::binary) << text;
    }
};

} // namespace vorn_test
