// The records libpd's wrapper hands over: a received list, an open patch.
#pragma once

#include <string>
#include <vector>

namespace pd {

class List {
public:
    enum Kind { FLOAT = 0, SYMBOL = 1 };

    struct MsgObject {
        Kind type;
        float x;
        std::string s;
    };

    void reserve(unsigned int n);
    void addFloat(float x);
    void addSymbol(const std::string &s);

    // One letter per element: "f" or "s".
    const std::string &types() const { return typeString; }
    const std::vector<MsgObject> &elements() const { return objects; }

private:
    std::string typeString;
    std::vector<MsgObject> objects;
};

class Patch {
public:
    Patch() = default;
    Patch(void *handle, int dollarZero, const std::string &filename, const std::string &path);

    void *handle() const { return handle_; }
    int dollarZero() const { return dollarZero_; }
    const std::string &dollarZeroStr() const { return dollarZeroStr_; }
    const std::string &filename() const { return filename_; }
    const std::string &path() const { return path_; }
    bool isValid() const { return handle_ != nullptr; }

    // Marks the record invalid; the name and directory are kept.
    void clear();

private:
    void *handle_ = nullptr;
    int dollarZero_ = 0;
    std::string dollarZeroStr_ = "0";
    std::string filename_;
    std::string path_;
};

} // namespace pd
