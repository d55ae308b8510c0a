/*
 * Reads the tab-separated table of script methods into ScriptMethod records and finds them by
 * name. The first call of script_methods() fills one static vector through read_table and
 * type_named, and later lookups share it. An unreadable file, a row without its columns, an
 * unknown type or an empty table throws, so callers never see a partial list.
 */
#include "script_methods.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorn_model {

namespace {

// The type names a script sees; an empty result is none.
godot_variant_type type_named(const std::string &name, const std::string &line)
{
    static const struct {
        const char *name;
        godot_variant_type type;
    } types[] = {
        {"", GODOT_VARIANT_TYPE_NIL},          {"bool", GODOT_VARIANT_TYPE_BOOL},
        {"int", GODOT_VARIANT_TYPE_INT},       {"float", GODOT_VARIANT_TYPE_REAL},
        {"String", GODOT_VARIANT_TYPE_STRING}, {"Array", GODOT_VARIANT_TYPE_ARRAY},
    };
    for (const auto &t : types)
        if (name == t.name)
            return t.type;
    throw std::runtime_error("script_methods.tsv: no type \"" + name + "\" in: " + line);
}

std::vector<ScriptMethod> read_table(const char *path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    std::vector<ScriptMethod> methods;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // name TAB result TAB argument types, separated by spaces.
        const size_t tab1 = line.find('\t');
        // A line without a tab leaves tab2 npos as well, so the one check below refuses it too.
        const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos)
            throw std::runtime_error(std::string(path) + ": not three columns: " + line);
        ScriptMethod m;
        m.name = line.substr(0, tab1);
        // In "foo TAB int TAB float" tab1 is 3 and tab2 is 7, so the result is the 3 characters
        // from 4 on.
        m.result = type_named(line.substr(tab1 + 1, tab2 - tab1 - 1), line);
        std::istringstream args(line.substr(tab2 + 1));
        // Reading by words, an empty third column gives no arguments.
        for (std::string arg; args >> arg;)
            m.args.push_back(type_named(arg, line));
        methods.push_back(std::move(m));
    }
    if (methods.empty())
        throw std::runtime_error(std::string(path) + " lists no method");
    return methods;
}

} // namespace

const std::vector<ScriptMethod> &script_methods()
{
    // A throw leaves the static unset, so the next call reads the file again.
    static const std::vector<ScriptMethod> methods = read_table(VORN_SCRIPT_METHODS);
    return methods;
}

const ScriptMethod &script_method(const std::string &name)
{
    for (const ScriptMethod &m : script_methods())
        if (m.name == name)
            return m;
    throw std::invalid_argument("no script method " + name);
}

} // namespace vorn_model
