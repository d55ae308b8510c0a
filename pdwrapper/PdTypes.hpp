// The records libpd's wrapper hands over: a received list, an open patch.
#pragma once

#include <string>
#include <vector>

namespace pd {

class List {
public:
    enum Kind { FLOAT = 0, SYMBOL = 1 };

    // A symbol's text is Pd's own: Pd never frees a symbol, so the text
    // lives as long as the process.
    struct MsgObject {
        Kind type;
        float x;
        const char *s;
    };

    void reserve(unsigned int n);
    // Empties the list and keeps its room, so that a list used again takes
    // no memory for what fits.
    void clear();
    void addFloat(float x)
    {
        objects.push_back({FLOAT, x, nullptr});
        typeString.push_back('f');
    }
    void addSymbol(const char *s)
    {
        objects.push_back({SYMBOL, 0.0f, s});
        typeString.push_back('s');
    }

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
