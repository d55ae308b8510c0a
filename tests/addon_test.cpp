// The Godot addon as a user gets it: `cmake --install` of this build into a
// copy of the demo project, the files the engine reads there, the demo's
// references, the help patch of binaural~ played in the real Pd engine, and
// the install of an official-bindings build, made by a small project that
// includes the same install rules.
#include <gtest/gtest.h>

#include <elf.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_symbols.hpp"
#include "engine.hpp"
#include "pd_fixture.hpp" // m_pd.h, before g_canvas.h
#include "g_canvas.h"
extern "C" {
#include "m_imp.h" // obj_noutlets, obj_ninlets: it has no C++ guards
}
#include "pd_objects.h"
#include "scratch_dir.hpp"
#include "script_methods.hpp"
#include "z_libpd.h"

namespace fs = std::filesystem;
using vorn_test::ScratchDir;

// Pd 0.53.1 does not free the private data of a toggle or a slider when it
// closes the patch that holds them: the engine's leak, not ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:iemgui_new\n"; }

namespace {

const fs::path source_dir = VORN_SOURCE_DIR;
const fs::path build_dir = VORN_BUILD_DIR;
const fs::path pd_source_dir = VORN_PD_SOURCE_DIR;

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string &text) { return "'" + text + "'"; }

// Runs a shell command; its exit status, its output in *output.
int run(const std::string &command, std::string *output = nullptr)
{
    char pattern[] = "/tmp/vorn-addon-log-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        return -1;
    std::fclose(fdopen(fd, "w"));
    const int status = std::system((command + " >" + quoted(pattern) + " 2>&1").c_str());
    if (output)
        *output = read_file(pattern);
    fs::remove(pattern);
    return status;
}


// --- Godot's text files -----------------------------------------------------

// project.godot and .gdnlib: [section] lines, then key=value lines.
using Sections = std::map<std::string, std::map<std::string, std::string>>;

std::string trim(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

Sections read_config(const fs::path &path)
{
    Sections sections;
    std::istringstream in(read_file(path));
    std::string line, section;
    sections[""];
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            sections[section];
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            sections[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return sections;
}

// .tscn and .gdns: headers like [ext_resource path="..." type="..." id=1],
// each followed by its "key = value" lines.
struct Heading {
    std::string kind;
    std::map<std::string, std::string> attributes;
    std::map<std::string, std::string> properties;
};

std::vector<Heading> read_resource(const fs::path &path)
{
    std::vector<Heading> headings;
    std::istringstream in(read_file(path));
    std::string line;
    const std::regex attribute(R"re((\w+)=("([^"]*)"|[^ \]]+))re");
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            Heading h;
            const std::string body = line.substr(1, line.size() - 2);
            h.kind = body.substr(0, body.find(' '));
            for (std::sregex_iterator it(body.begin(), body.end(), attribute), end; it != end; ++it)
                h.attributes[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
            headings.push_back(h);
        } else if (!headings.empty()) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                headings.back().properties[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
        }
    }
    return headings;
}

std::string unquote(const std::string &value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// The paths of an array value: [ "res://a", "res://b" ]; false if not an array.
bool read_array(const std::string &value, std::vector<std::string> *items)
{
    if (value.size() < 2 || value.front() != '[' || value.back() != ']')
        return false;
    const std::string body = value.substr(1, value.size() - 2);
    const std::regex item(R"re("([^"]*)")re");
    for (std::sregex_iterator it(body.begin(), body.end(), item), end; it != end; ++it)
        items->push_back((*it)[1]);
    return true;
}

// The id of ExtResource( 3 ), or "" for another value.
std::string ext_resource_id(const std::string &value)
{
    std::smatch m;
    return std::regex_match(value, m, std::regex(R"(ExtResource\(\s*(\d+)\s*\))")) ? m[1].str() : "";
}

std::vector<std::string> res_paths(const std::string &text)
{
    std::vector<std::string> paths;
    const std::regex path(R"re("(res://[^"]*)")re");
    for (std::sregex_iterator it(text.begin(), text.end(), path), end; it != end; ++it)
        paths.push_back((*it)[1]);
    return paths;
}

// --- ELF files --------------------------------------------------------------

std::set<std::string> section_names(const fs::path &path)
{
    std::set<std::string> names;
    const std::string file = read_file(path);
    if (file.size() < sizeof(Elf64_Ehdr) || file.compare(0, SELFMAG, ELFMAG) != 0)
        return names;
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(file.data());
    if (header->e_shstrndx == SHN_UNDEF)
        return names;
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(file.data() + header->e_shoff);
    const char *strings = file.data() + sections[header->e_shstrndx].sh_offset;
    for (int i = 0; i < header->e_shnum; ++i)
        names.insert(strings + sections[i].sh_name);
    return names;
}

struct Dynamic {
    std::vector<std::string> needed;
    std::string soname, runpath;
};

Dynamic read_dynamic(const fs::path &path)
{
    Dynamic d;
    const std::string file = read_file(path);
    if (file.size() < sizeof(Elf64_Ehdr) || file.compare(0, SELFMAG, ELFMAG) != 0)
        return d;
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(file.data());
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(file.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNAMIC)
            continue;
        const char *strings = file.data() + sections[sections[i].sh_link].sh_offset;
        const auto *entries = reinterpret_cast<const Elf64_Dyn *>(file.data() + sections[i].sh_offset);
        for (size_t e = 0; e < sections[i].sh_size / sizeof(Elf64_Dyn) && entries[e].d_tag != DT_NULL; ++e) {
            // Only these tags hold an offset into the strings; the others'
            // values are addresses and sizes.
            const Elf64_Sxword tag = entries[e].d_tag;
            if (tag != DT_NEEDED && tag != DT_SONAME && tag != DT_RUNPATH && tag != DT_RPATH)
                continue;
            const std::string value = strings + entries[e].d_un.d_val;
            if (entries[e].d_tag == DT_NEEDED)
                d.needed.push_back(value);
            else if (entries[e].d_tag == DT_SONAME)
                d.soname = value;
            else if (entries[e].d_tag == DT_RUNPATH || entries[e].d_tag == DT_RPATH)
                d.runpath = value;
        }
    }
    return d;
}

// --- The install ------------------------------------------------------------

// A copy of the demo project with the addon installed into it, as a user
// does with `cmake --install build --prefix demo`; once per process.
const fs::path &installed_demo()
{
    static ScratchDir scratch;
    static fs::path demo;
    if (!demo.empty())
        return demo;
    demo = scratch.path / "demo";
    fs::create_directories(demo);
    for (const auto &entry : fs::directory_iterator(source_dir / "demo")) {
        const std::string name = entry.path().filename();
        if (name != "addons" && name != ".import")
            fs::copy(entry.path(), demo / name, fs::copy_options::recursive);
    }
    std::string log;
    const int status = run(quoted(VORN_CMAKE) + " --install " + quoted(build_dir) + " --prefix " + quoted(demo), &log);
    EXPECT_EQ(status, 0) << log;
    return demo;
}

fs::path res(const fs::path &project, const std::string &res_path)
{
    EXPECT_EQ(res_path.rfind("res://", 0), 0u) << res_path;
    return project / res_path.substr(6);
}

const char *const linux_keys[] = {"X11.64", "Server.64"};

// What every install has, with or without the library; the Linux library
// entries must exist exactly when the library ships.
void check_gdnlib(const fs::path &project, bool library_ships)
{
    const fs::path gdnlib = project / "addons/vorn/vorn.gdnlib";
    ASSERT_TRUE(fs::is_regular_file(gdnlib));
    Sections s = read_config(gdnlib);
    EXPECT_EQ(s["general"]["singleton"], "false");
    EXPECT_EQ(s["general"]["load_once"], "true");
    EXPECT_EQ(s["general"]["symbol_prefix"], "\"godot_\"");
    EXPECT_EQ(s["general"]["reloadable"], "false");
    for (const char *key : linux_keys) {
        SCOPED_TRACE(key);
        ASSERT_EQ(s["entry"].count(key), 1u);
        const std::string entry = unquote(s["entry"][key]);
        EXPECT_EQ(entry, "res://addons/vorn/bin/libvorn.so");
        EXPECT_EQ(fs::is_regular_file(res(project, entry)), library_ships);
    }
    std::set<std::string> entry_keys, dependency_keys;
    for (const auto &kv : s["entry"])
        entry_keys.insert(kv.first);
    for (const auto &kv : s["dependencies"]) {
        dependency_keys.insert(kv.first);
        std::vector<std::string> items;
        EXPECT_TRUE(read_array(kv.second, &items)) << kv.first << "=" << kv.second;
        for (const std::string &item : items)
            EXPECT_TRUE(fs::is_regular_file(res(project, item))) << kv.first << ": " << item;
    }
    EXPECT_EQ(dependency_keys, entry_keys);
    // Both Linux features get the same library and the same companions.
    EXPECT_EQ(s["entry"]["X11.64"], s["entry"]["Server.64"]);
    EXPECT_EQ(s["dependencies"]["X11.64"], s["dependencies"]["Server.64"]);
}

TEST(Addon, InstallLaysOutTheAddon)
{
    const fs::path &demo = installed_demo();
    for (const char *file : {"addons/vorn/vorn.gdnlib", "addons/vorn/vorn.gdns", "addons/vorn/patches/binaural~-help.pd"})
        EXPECT_TRUE(fs::is_regular_file(demo / file)) << file;
    EXPECT_EQ(read_file(demo / "addons/vorn/patches/binaural~-help.pd"), read_file(source_dir / "src/binaural~-help.pd"));
    const std::string license = read_file(demo / "addons/vorn/LICENSE");
    EXPECT_NE(license.find("Copyright (c) 2026 the Vorn developers"), std::string::npos) << license;
    EXPECT_EQ(license, read_file(source_dir / "LICENSE"));
}

TEST(Addon, StandInBuildInstallsNoLibrary)
{
    const fs::path &demo = installed_demo();
    const std::regex library_name(R"(.*\.(so(\.\d+)*|dll|dylib)$)");
    for (const auto &entry : fs::recursive_directory_iterator(demo))
        EXPECT_FALSE(std::regex_match(entry.path().filename().string(), library_name)) << entry.path();
    check_gdnlib(demo, false);
    // Without the library nothing of another's code ships, so no notices.
    EXPECT_FALSE(fs::exists(demo / "addons/vorn/THIRD-PARTY-NOTICES.txt"));
    std::vector<std::string> none;
    Sections s = read_config(demo / "addons/vorn/vorn.gdnlib");
    for (const char *key : linux_keys) {
        std::vector<std::string> items;
        ASSERT_TRUE(read_array(s["dependencies"][key], &items));
        EXPECT_EQ(items, none) << key;
    }
}

// The engine calls prefix + name: the library must export exactly those.
TEST(Addon, SymbolPrefixNamesTheLibrarysEntryPoints)
{
    const std::string prefix = unquote(read_config(installed_demo() / "addons/vorn/vorn.gdnlib")["general"]["symbol_prefix"]);
    const std::set<std::string> exported = exported_symbols(VORN_LIBRARY_PATH);
    for (const char *name : {"gdnative_init", "gdnative_terminate", "nativescript_init"})
        EXPECT_EQ(exported.count(prefix + name), 1u) << prefix + name;
}

TEST(Addon, NativeScriptNamesTheRegisteredClassOfTheLibrary)
{
    const fs::path &demo = installed_demo();
    const std::vector<Heading> gdns = read_resource(demo / "addons/vorn/vorn.gdns");
    ASSERT_FALSE(gdns.empty());
    EXPECT_EQ(gdns.front().kind, "gd_resource");
    EXPECT_EQ(gdns.front().attributes.at("type"), "NativeScript");
    std::map<std::string, std::string> libraries; // id -> path
    const Heading *resource = nullptr;
    for (const Heading &h : gdns) {
        if (h.kind == "ext_resource" && h.attributes.count("type") && h.attributes.at("type") == "GDNativeLibrary")
            libraries[h.attributes.at("id")] = h.attributes.at("path");
        if (h.kind == "resource")
            resource = &h;
    }
    ASSERT_NE(resource, nullptr);
    const std::string id = ext_resource_id(resource->properties.at("library"));
    ASSERT_EQ(libraries.count(id), 1u) << resource->properties.at("library");
    EXPECT_EQ(libraries[id], "res://addons/vorn/vorn.gdnlib");
    EXPECT_TRUE(fs::is_regular_file(res(demo, libraries[id])));

    const std::string class_name = unquote(resource->properties.at("class_name"));
    EXPECT_EQ(class_name, "Vorn");
    host::Engine engine(VORN_LIBRARY_PATH);
    const host::ClassRecord *cls = engine.find_class(class_name);
    ASSERT_NE(cls, nullptr) << class_name << " is not registered by the library";
    EXPECT_EQ(cls->base, "AudioStreamPlayer");
}

TEST(DemoProject, SceneScriptAndPatchPointAtFilesThatExist)
{
    const fs::path &demo = installed_demo();
    Sections project = read_config(demo / "project.godot");
    EXPECT_EQ(project[""]["config_version"], "4");
    const std::string main_scene = unquote(project["application"]["run/main_scene"]);
    ASSERT_TRUE(fs::is_regular_file(res(demo, main_scene))) << main_scene;

    // The scene's root is a Node whose script is Main.gd.
    const std::vector<Heading> scene = read_resource(res(demo, main_scene));
    std::map<std::string, std::string> scripts;
    const Heading *root = nullptr;
    for (const Heading &h : scene) {
        if (h.kind == "ext_resource") {
            EXPECT_TRUE(fs::is_regular_file(res(demo, h.attributes.at("path")))) << h.attributes.at("path");
            if (h.attributes.at("type") == "Script")
                scripts[h.attributes.at("id")] = h.attributes.at("path");
        }
        if (h.kind == "node" && !h.attributes.count("parent"))
            root = &h;
    }
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->attributes.at("type"), "Node");
    const std::string script_id = ext_resource_id(root->properties.at("script"));
    ASSERT_EQ(scripts.count(script_id), 1u);
    EXPECT_EQ(scripts[script_id], "res://Main.gd");

    // Every res:// path the script names, the addon's script among them.
    const std::string script = read_file(res(demo, scripts[script_id]));
    const std::vector<std::string> paths = res_paths(script);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "res://addons/vorn/vorn.gdns"), paths.end());
    for (const std::string &path : paths)
        EXPECT_TRUE(fs::exists(res(demo, path))) << path;

    // openPatch(name, dir), with dir the file-system form of a res:// folder.
    std::smatch call, dir;
    ASSERT_TRUE(std::regex_search(script, call, std::regex(R"re(openPatch\("([^"]+)",\s*(\w+)\))re")));
    ASSERT_TRUE(std::regex_search(script, dir,
        std::regex("var " + call[2].str() + R"re(\s*=\s*ProjectSettings\.globalize_path\("(res://[^"]*)"\))re")));
    EXPECT_TRUE(fs::is_regular_file(res(demo, dir[1]) / call[1].str())) << dir[1] << "/" << call[1];
    EXPECT_EQ(read_file(res(demo, dir[1]) / call[1].str()), read_file(source_dir / "demo/patches/circle.pd"));
}

// The node's methods and their argument counts, as scripts call them.
std::map<std::string, int> method_arities()
{
    std::map<std::string, int> arity;
    for (const vorn_model::ScriptMethod &m : vorn_model::script_methods())
        arity[m.name] = static_cast<int>(m.arity());
    return arity;
}

// Arguments of a call whose text starts after its "(": top-level commas.
int argument_count(const std::string &text, size_t at)
{
    int depth = 0, count = 0;
    bool in_string = false, any = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            in_string = c != '"';
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '(' || c == '[')
            ++depth;
        else if ((c == ')' || c == ']') && depth-- == 0)
            return any ? count + 1 : 0;
        else if (c == ',' && depth == 0)
            ++count;
        if (c != ' ' && c != '\t')
            any = true;
    }
    return -1;
}

TEST(DemoProject, ScriptCallsRegisteredMethodsWithTheirArguments)
{
    const std::map<std::string, int> arity = method_arities();
    host::Engine engine(VORN_LIBRARY_PATH);
    const host::ClassRecord *cls = engine.find_class("Vorn");
    ASSERT_NE(cls, nullptr);
    std::set<std::string> registered, known;
    for (const host::MethodRecord &m : cls->methods)
        registered.insert(m.name);
    for (const auto &kv : arity)
        known.insert(kv.first);
    ASSERT_EQ(registered, known);

    const std::string script = read_file(source_dir / "demo/Main.gd");
    const std::regex call(R"(\bvorn\.(\w+)\()");
    std::vector<std::string> order;
    for (std::sregex_iterator it(script.begin(), script.end(), call), end; it != end; ++it) {
        const std::string name = (*it)[1];
        ASSERT_EQ(arity.count(name), 1u) << "Main.gd calls vorn." << name << ", which the library does not register";
        EXPECT_EQ(argument_count(script, static_cast<size_t>(it->position() + it->length())), arity.at(name))
            << "vorn." << name;
        order.push_back(name);
    }
    // The engine starts before a patch opens; the stream starts last; it stops.
    auto first = [&](const char *name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    for (const char *name : {"init", "openPatch", "computeAudio", "set_volume", "streamstart", "has_message", "get_next", "stop"})
        ASSERT_LT(first(name), static_cast<long>(order.size())) << name;
    EXPECT_LT(first("init"), first("openPatch"));
    EXPECT_LT(first("openPatch"), first("streamstart"));
    EXPECT_LT(first("computeAudio"), first("streamstart"));
    EXPECT_LT(first("set_volume"), first("streamstart"));
}

// --- The help patch in the Pd engine ---------------------------------------

struct Link {
    t_object *from;
    int outlet;
    t_object *to;
    int inlet;
};

std::vector<Link> links(void *patch)
{
    std::vector<Link> found;
    t_linetraverser t;
    linetraverser_start(&t, static_cast<t_canvas *>(patch));
    while (linetraverser_next(&t))
        found.push_back({t.tr_ob, t.tr_outno, t.tr_ob2, t.tr_inno});
    return found;
}

std::string text_of(t_object *object)
{
    char *buf = nullptr;
    int length = 0;
    binbuf_gettext(object->te_binbuf, &buf, &length);
    std::string text(buf, static_cast<size_t>(length));
    freebytes(buf, static_cast<size_t>(length));
    return text;
}

std::string class_of(t_object *object) { return class_getname(pd_class(&object->ob_pd)); }

class HelpPatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        pd_test::start_pd();
        pd_test::console();
        libpd_init_audio(0, 2, 48000);
        canvas = libpd_openfile("binaural~-help.pd", (installed_demo() / "addons/vorn/patches").c_str());
        ASSERT_NE(canvas, nullptr);
        opened_console = pd_test::console();
        wiring = links(canvas);
        // The example's binaural~ is wired; the title's box stands alone.
        for (t_object *o : objects("binaural~"))
            if (wired(o))
                box = o;
        ASSERT_NE(box, nullptr);
    }

    void TearDown() override
    {
        if (canvas)
            libpd_closefile(canvas);
    }

    t_object *first_of(const char *class_name)
    {
        const std::vector<t_object *> found = objects(class_name);
        return found.empty() ? nullptr : found.front();
    }

    std::vector<t_object *> objects(const char *class_name)
    {
        void *found[64];
        const int n = std::min(pd_find_objects(canvas, class_name, found, 64), 64);
        std::vector<t_object *> result;
        for (int i = 0; i < n; ++i)
            result.push_back(static_cast<t_object *>(found[i]));
        return result;
    }

    // The message box that reads so, its whitespace taken as single spaces.
    t_object *message(const std::string &text)
    {
        for (t_object *m : objects("message")) {
            std::istringstream words(text_of(m));
            std::string word, joined;
            while (words >> word)
                joined += (joined.empty() ? "" : " ") + word;
            if (joined == text)
                return m;
        }
        return nullptr;
    }

    std::vector<t_object *> sources(t_object *to, int inlet) const
    {
        std::vector<t_object *> found;
        for (const Link &l : wiring)
            if (l.to == to && l.inlet == inlet)
                found.push_back(l.from);
        return found;
    }

    // Whether from reaches to (at the inlet, or any inlet for -1) along connections.
    bool reaches(t_object *from, t_object *to, int inlet = -1, std::set<t_object *> *seen = nullptr) const
    {
        std::set<t_object *> own;
        if (!seen)
            seen = &own;
        if (!seen->insert(from).second)
            return false;
        for (const Link &l : wiring)
            if (l.from == from && ((l.to == to && (inlet < 0 || l.inlet == inlet)) || reaches(l.to, to, inlet, seen)))
                return true;
        return false;
    }

    bool wired(t_object *o) const
    {
        return std::any_of(wiring.begin(), wiring.end(), [&](const Link &l) { return l.from == o || l.to == o; });
    }

    t_binaural *binaural() const { return reinterpret_cast<t_binaural *>(box); }

    // Plays seconds of sound; the levels of the last tenth of a second.
    std::pair<double, double> play(double seconds)
    {
        const int ticks = static_cast<int>(seconds * 48000 / libpd_blocksize());
        std::vector<float> in(1), out(static_cast<size_t>(ticks * libpd_blocksize() * 2));
        libpd_process_float(ticks, in.data(), out.data());
        const size_t frames = out.size() / 2, window = 4800;
        double left = 0, right = 0;
        for (size_t i = frames - window; i < frames; ++i) {
            left += out[2 * i] * out[2 * i];
            right += out[2 * i + 1] * out[2 * i + 1];
        }
        return {std::sqrt(left / window), std::sqrt(right / window)};
    }

    std::vector<std::string> opened_console;
    void *canvas = nullptr;
    t_object *box = nullptr; // the binaural~
    std::vector<Link> wiring;
};

TEST_F(HelpPatch, OpensWithEveryObjectCreated)
{
    for (const std::string &line : opened_console) {
        EXPECT_EQ(line.find("couldn't create"), std::string::npos) << line;
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
        EXPECT_EQ(line.find("failed"), std::string::npos) << line;
    }
    // One binaural~ plays; the title's box, as in Pd's own help patches, is
    // the object alone.
    std::vector<std::string> titles;
    size_t playing = 0;
    for (t_object *o : objects("binaural~")) {
        if (wired(o))
            ++playing;
        else
            titles.push_back(text_of(o));
    }
    ASSERT_EQ(playing, 1u);
    EXPECT_EQ(text_of(box), "binaural~ 0 0");
    EXPECT_EQ(titles, std::vector<std::string>{"binaural~"});
    EXPECT_EQ(objects("dac~").size(), 1u);
}

TEST_F(HelpPatch, EveryInletOfBinauralIsWiredAndEachEarReachesItsSide)
{
    ASSERT_NE(box, nullptr);
    t_object *dac = first_of("dac~");
    ASSERT_NE(dac, nullptr);
    // A signal source, and the two messages, on the left inlet.
    std::set<std::string> left_inlet;
    for (t_object *from : sources(box, 0))
        left_inlet.insert(class_of(from) == "message" ? text_of(from).substr(0, text_of(from).find(' ')) : class_of(from));
    EXPECT_TRUE(left_inlet.count("noise~") || left_inlet.count("osc~"));
    EXPECT_TRUE(left_inlet.count("azimuth"));
    EXPECT_TRUE(left_inlet.count("elevation"));
    for (int inlet : {1, 2}) {
        const std::vector<t_object *> from = sources(box, inlet);
        ASSERT_EQ(from.size(), 1u) << "inlet " << inlet + 1;
        EXPECT_EQ(class_of(from[0]), "gatom") << "inlet " << inlet + 1;
    }
    // Left ear to the left channel, right ear to the right, never crossed.
    std::vector<t_object *> left_path, right_path;
    for (const Link &l : wiring)
        if (l.from == box)
            (l.outlet == 0 ? left_path : right_path).push_back(l.to);
    ASSERT_FALSE(left_path.empty());
    ASSERT_FALSE(right_path.empty());
    for (t_object *o : left_path) {
        EXPECT_TRUE(reaches(o, dac, 0));
        EXPECT_FALSE(reaches(o, dac, 1));
    }
    for (t_object *o : right_path) {
        EXPECT_TRUE(reaches(o, dac, 1));
        EXPECT_FALSE(reaches(o, dac, 0));
    }
}

TEST_F(HelpPatch, NumberBoxesAndMessagesMoveTheSource)
{
    const std::vector<t_object *> az = sources(box, 1), el = sources(box, 2);
    ASSERT_EQ(az.size(), 1u);
    ASSERT_EQ(el.size(), 1u);
    pd_float(&az[0]->ob_pd, 300);
    EXPECT_FLOAT_EQ(binaural()->cur_azimuth, 60); // mirrored to the right side
    EXPECT_EQ(binaural()->first_column_slot, 1u);
    pd_float(&el[0]->ob_pd, 45);
    EXPECT_FLOAT_EQ(binaural()->cur_elevation, 4.5f);
    ASSERT_NE(message("elevation -40"), nullptr);
    pd_bang(&message("elevation -40")->ob_pd);
    EXPECT_FLOAT_EQ(binaural()->cur_elevation, -4);
    ASSERT_NE(message("azimuth 90"), nullptr);
    pd_bang(&message("azimuth 90")->ob_pd);
    EXPECT_FLOAT_EQ(binaural()->cur_azimuth, 90);
    EXPECT_EQ(binaural()->first_column_slot, 0u);
}

// The circle toggle drives the azimuth round at 90 degrees a second, in
// the engine's logical time.
TEST_F(HelpPatch, CircleToggleTurnsTheSourceRound)
{
    std::vector<t_object *> toggles = objects("tgl");
    ASSERT_EQ(toggles.size(), 1u);
    ASSERT_NE(message("; pd dsp 1"), nullptr);
    pd_bang(&message("; pd dsp 1")->ob_pd);
    pd_float(&toggles[0]->ob_pd, 1);
    play(1.0);
    EXPECT_NEAR(binaural()->cur_azimuth, 90, 4);
    EXPECT_EQ(binaural()->first_column_slot, 0u);
    play(2.0);
    EXPECT_NEAR(binaural()->cur_azimuth, 90, 4); // 270: the right side, mirrored
    EXPECT_EQ(binaural()->first_column_slot, 1u);
    pd_float(&toggles[0]->ob_pd, 0);
}

struct Side {
    const char *message;
    double left_over_right_min, left_over_right_max; // level ratio, left to right
};

// Clicked as a user clicks: DSP on, a volume, a position.
TEST_F(HelpPatch, ClickedItPlaysTheNoiseWhereTheMessageSays)
{
    ASSERT_NE(message("; pd dsp 1"), nullptr);
    ASSERT_NE(message("; pd dsp 0"), nullptr);
    // The volume: the control that reaches dac~ without passing binaural~.
    t_object *dac = first_of("dac~"), *volume = nullptr;
    for (const char *kind : {"hsl", "gatom"})
        for (t_object *o : objects(kind))
            if (reaches(o, dac) && !reaches(o, box))
                volume = o;
    ASSERT_NE(volume, nullptr);

    pd_bang(&message("; pd dsp 1")->ob_pd);
    std::pair<double, double> level = play(0.2);
    EXPECT_EQ(level.first, 0) << "silent before a volume is set";
    EXPECT_EQ(level.second, 0);
    pd_float(&volume->ob_pd, 0.5f);

    const Side sides[] = {
        {"azimuth 90", 3, 1e9},       // hard left
        {"azimuth 270", 0, 1.0 / 3},  // hard right
        {"azimuth 0", 0.9, 1.1},      // in front
        {"azimuth 180", 0.9, 1.1},    // behind
    };
    for (const Side &side : sides) {
        SCOPED_TRACE(side.message);
        ASSERT_NE(message(side.message), nullptr);
        pd_bang(&message(side.message)->ob_pd);
        level = play(0.3);
        ASSERT_GT(level.first + level.second, 0.01);
        const double ratio = level.first / level.second;
        EXPECT_GE(ratio, side.left_over_right_min) << level.first << " " << level.second;
        EXPECT_LE(ratio, side.left_over_right_max) << level.first << " " << level.second;
    }

    pd_float(&volume->ob_pd, 0);
    level = play(0.3);
    EXPECT_EQ(level.first + level.second, 0);
    pd_float(&volume->ob_pd, 0.5f);
    pd_bang(&message("; pd dsp 0")->ob_pd);
    level = play(0.3);
    EXPECT_EQ(level.first + level.second, 0) << "DSP off";
}

// --- The help patch's layout -----------------------------------------------

struct Box {
    std::string what;
    int x1, y1, x2, y2;
};

struct Wire {
    int x1, y1, x2, y2;
};

// Pd's editor sizes the boxes by the font metrics that its GUI reports when
// it starts. The GUI fits its font into Pd's nominal metrics (a 12-point
// character is at most 7 by 16 pixels): these, the largest the boxes get.
void use_nominal_font_metrics()
{
    static const int metrics[] = {8, 5, 11, 10, 6, 13, 12, 7, 16, 16, 10, 19, 24, 14, 29, 36, 22, 44,
                                  16, 10, 22, 20, 12, 26, 24, 14, 32, 32, 20, 38, 48, 28, 58, 72, 44, 88};
    t_atom args[2 + std::size(metrics)];
    SETSYMBOL(&args[0], gensym("/"));
    SETFLOAT(&args[1], 0);
    for (size_t i = 0; i < std::size(metrics); ++i)
        SETFLOAT(&args[2 + i], metrics[i]);
    pd_typedmess(gensym("pd")->s_thing, gensym("init"), static_cast<int>(std::size(args)), args);
}

// The boxes of a canvas and its wires, where Pd's editor draws them. A
// canvas (cnv) counts by its visible area; a box's label outside it is left out.
void layout(t_canvas *canvas, std::vector<Box> *boxes, std::vector<Wire> *wires)
{
    canvas_create_editor(canvas);
    for (t_gobj *g = canvas->gl_list; g; g = g->g_next) {
        Box b;
        gobj_getrect(g, canvas, &b.x1, &b.y1, &b.x2, &b.y2);
        t_object *object = pd_checkobject(&g->g_pd);
        b.what = class_getname(pd_class(&g->g_pd)) + std::string(": ") + (object ? text_of(object) : "");
        if (object && class_of(object) == "cnv") {
            const t_atom *args = binbuf_getvec(object->te_binbuf);
            b.x2 = b.x1 + static_cast<int>(atom_getfloat(&args[2]));
            b.y2 = b.y1 + static_cast<int>(atom_getfloat(&args[3]));
        }
        boxes->push_back(b);
    }
    // Pd's own placing of an outlet and an inlet along a box (linetraverser_next).
    auto at = [](int x1, int x2, int n, int count) {
        return x1 + ((x2 - x1 - IOWIDTH) * n) / (count == 1 ? 1 : count - 1) + IOMIDDLE;
    };
    t_linetraverser t;
    linetraverser_start(&t, canvas);
    while (linetraverser_next(&t)) {
        int a1, b1, a2, b2, c1, d1, c2, d2;
        gobj_getrect(&t.tr_ob->ob_g, canvas, &a1, &b1, &a2, &b2);
        gobj_getrect(&t.tr_ob2->ob_g, canvas, &c1, &d1, &c2, &d2);
        wires->push_back({at(a1, a2, t.tr_outno, obj_noutlets(t.tr_ob)), b2,
                          at(c1, c2, t.tr_inno, obj_ninlets(t.tr_ob2)), d1});
    }
    canvas_destroy_editor(canvas);
}

// Whether two wires cross; wires that meet at a box's outlet or inlet do not.
bool cross(const Wire &a, const Wire &b)
{
    auto side = [](int x1, int y1, int x2, int y2, int x, int y) {
        const long v = static_cast<long>(x2 - x1) * (y - y1) - static_cast<long>(y2 - y1) * (x - x1);
        return (v > 0) - (v < 0);
    };
    return side(b.x1, b.y1, b.x2, b.y2, a.x1, a.y1) * side(b.x1, b.y1, b.x2, b.y2, a.x2, a.y2) < 0 &&
           side(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1) * side(a.x1, a.y1, a.x2, a.y2, b.x2, b.y2) < 0;
}

std::string place(const Box &b)
{
    return b.what + " at " + std::to_string(b.x1) + "," + std::to_string(b.y1) + "-" + std::to_string(b.x2) + "," +
           std::to_string(b.y2);
}

// Every window of the patch, its subpatches' too, fits a 1280x800 screen
// with room for its title and menu bars, and shows all it holds; no wire
// crosses another, and no box lies over another (a cnv is a background).
TEST_F(HelpPatch, FitsAScreenWithNoCrossedWires)
{
    const int screen_width = 1280, screen_height = 800, window_bars = 60;
    use_nominal_font_metrics();
    std::vector<t_canvas *> windows{static_cast<t_canvas *>(canvas)};
    for (size_t w = 0; w < windows.size(); ++w) {
        t_canvas *window = windows[w];
        SCOPED_TRACE(window->gl_name->s_name);
        EXPECT_GE(window->gl_screenx1, 0);
        EXPECT_GE(window->gl_screeny1, 0);
        EXPECT_LE(window->gl_screenx2, screen_width);
        EXPECT_LE(window->gl_screeny2 + window_bars, screen_height);
        const int width = window->gl_screenx2 - window->gl_screenx1, height = window->gl_screeny2 - window->gl_screeny1;

        std::vector<Box> boxes;
        std::vector<Wire> wires;
        layout(window, &boxes, &wires);
        for (const Box &b : boxes) {
            EXPECT_TRUE(b.x1 >= 0 && b.y1 >= 0 && b.x2 <= width && b.y2 <= height)
                << place(b) << ", outside " << width << "x" << height;
        }
        for (size_t i = 0; i < wires.size(); ++i)
            for (size_t j = i + 1; j < wires.size(); ++j)
                EXPECT_FALSE(cross(wires[i], wires[j]))
                    << "the wire " << wires[i].x1 << "," << wires[i].y1 << " to " << wires[i].x2 << "," << wires[i].y2
                    << " crosses " << wires[j].x1 << "," << wires[j].y1 << " to " << wires[j].x2 << "," << wires[j].y2;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Box &a = boxes[i], &b = boxes[j];
                if (a.what.rfind("cnv:", 0) == 0 || b.what.rfind("cnv:", 0) == 0)
                    continue;
                EXPECT_FALSE(a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2) << place(a) << " over " << place(b);
            }
        ASSERT_FALSE(boxes.empty());
        for (t_gobj *g = window->gl_list; g; g = g->g_next)
            if (pd_class(&g->g_pd) == canvas_class)
                windows.push_back(reinterpret_cast<t_canvas *>(g));
    }
    // The patch, its reference and the subpatch on the responses.
    EXPECT_EQ(windows.size(), 3u);
}

// --- An official-bindings build ---------------------------------------------

// A small project that includes the same install rules, with a libvorn.so
// that needs RtAudio as ours does: the rules as they run for a real game.
TEST(OfficialBuild, InstallsTheLibraryWithItsRtAudioFoundBeside)
{
    const ScratchDir scratch;
    const fs::path project = scratch.path / "project", build = scratch.path / "build", prefix = scratch.path / "game";
    // The bindings' checkout as the install rules read it: its licence only.
    const std::string godot_cpp_license = "# MIT License\n\nCopyright (c) 2017-2022 Godot Engine contributors.\n\n"
                                          "The checkout of this test, in " + (project / "godot-cpp").string() + ".";
    fs::create_directories(project / "godot-cpp");
    std::ofstream(project / "godot-cpp/LICENSE.md") << godot_cpp_license << "\n";
    std::ofstream(project / "CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.16)\n"
           "project(vorn_official LANGUAGES C CXX)\n"
           "find_package(PkgConfig REQUIRED)\n"
           "pkg_check_modules(RTAUDIO REQUIRED IMPORTED_TARGET rtaudio)\n"
           "set(VORN_GODOT_CPP_DIR \"${CMAKE_CURRENT_SOURCE_DIR}/godot-cpp\")\n"
           "set(VORN_PD_SOURCE_DIR \"" << pd_source_dir.string() << "\")\n"
           "set(VORN_KEMAR_SOFA \"" VORN_KEMAR_SOFA "\")\n"
           // The engine's library as the real build has it, whose Pd files
           // the notices cover; not built here.
           "add_subdirectory(\"" << (source_dir / "pd").string() << "\" pd EXCLUDE_FROM_ALL)\n"
           "add_library(vorn SHARED vorn.cpp)\n"
           "target_link_libraries(vorn PRIVATE PkgConfig::RTAUDIO)\n"
           "include(\""
        << (source_dir / "cmake/Addon.cmake").string() << "\")\n";
    std::ofstream(project / "vorn.cpp") << "#include <RtAudio.h>\n"
                                           "extern \"C\" int vorn_rtaudio_apis() { return RtAudio().getCurrentApi(); }\n";
    std::string log;
    ASSERT_EQ(run(quoted(VORN_CMAKE) + " -S " + quoted(project) + " -B " + quoted(build) + " -G " + quoted(VORN_GENERATOR) +
                      " -DCMAKE_CXX_COMPILER=" + quoted(VORN_CXX_COMPILER) + " -DCMAKE_BUILD_TYPE=RelWithDebInfo",
                  &log),
              0)
        << log;
    ASSERT_EQ(run(quoted(VORN_CMAKE) + " --build " + quoted(build), &log), 0) << log;
    ASSERT_EQ(run(quoted(VORN_CMAKE) + " --install " + quoted(build) + " --prefix " + quoted(prefix), &log), 0) << log;

    check_gdnlib(prefix, true);
    const fs::path bin = prefix / "addons/vorn/bin";
    const Dynamic vorn = read_dynamic(bin / "libvorn.so");
    EXPECT_EQ(vorn.runpath, "$ORIGIN");
    // Stripped for the game, its entry points kept; the build tree's copy
    // keeps its symbols and debug information.
    const std::set<std::string> installed_sections = section_names(bin / "libvorn.so"),
                                built_sections = section_names(build / "libvorn.so");
    ASSERT_EQ(installed_sections.count(".dynsym"), 1u);
    for (const char *section : {".symtab", ".debug_info"}) {
        EXPECT_EQ(installed_sections.count(section), 0u) << section;
        EXPECT_EQ(built_sections.count(section), 1u) << section;
    }
    EXPECT_EQ(exported_symbols(bin / "libvorn.so"), exported_symbols(build / "libvorn.so"));
    std::string rtaudio_name;
    for (const std::string &n : vorn.needed)
        if (n.rfind("librtaudio.so", 0) == 0)
            rtaudio_name = n;
    ASSERT_FALSE(rtaudio_name.empty());

    // The real file under the name the loader asks for, not a symlink.
    const fs::path shipped = bin / rtaudio_name;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(shipped))) << shipped;
    EXPECT_EQ(read_dynamic(shipped).soname, rtaudio_name);
    std::set<std::string> in_bin;
    for (const auto &entry : fs::directory_iterator(bin))
        in_bin.insert(entry.path().filename());
    EXPECT_EQ(in_bin, (std::set<std::string>{"libvorn.so", rtaudio_name}));

    Sections s = read_config(prefix / "addons/vorn/vorn.gdnlib");
    for (const char *key : linux_keys) {
        std::vector<std::string> items;
        ASSERT_TRUE(read_array(s["dependencies"][key], &items));
        EXPECT_EQ(items, std::vector<std::string>{"res://addons/vorn/bin/" + rtaudio_name}) << key;
    }

    // The loader takes RtAudio from beside the library, and it is the one
    // the build linked with.
    ASSERT_EQ(run("ldd " + quoted(bin / "libvorn.so"), &log), 0) << log;
    EXPECT_NE(log.find(rtaudio_name + " => " + shipped.string()), std::string::npos) << log;
    ASSERT_EQ(run("ldd " + quoted(build / "libvorn.so"), &log), 0) << log;
    std::smatch linked;
    ASSERT_TRUE(std::regex_search(log, linked, std::regex(std::regex_replace(rtaudio_name, std::regex(R"(\.)"), R"(\.)") + R"( => (\S+))")));
    EXPECT_EQ(read_file(shipped), read_file(linked[1].str()));

    // The notices of the code that the library and RtAudio carry, each as
    // its sources or its package give it, for the Pd files linked in.
    const std::string notices = read_file(prefix / "addons/vorn/THIRD-PARTY-NOTICES.txt");
    ASSERT_FALSE(notices.empty());
    std::string pd_license = read_file(pd_source_dir / "LICENSE.txt");
    pd_license.erase(pd_license.find_last_not_of(" \t\r\n") + 1);
    ASSERT_FALSE(pd_license.empty());
    EXPECT_NE(notices.find(pd_license), std::string::npos) << "Pd's LICENSE.txt";
    EXPECT_NE(notices.find(godot_cpp_license), std::string::npos) << "godot-cpp's LICENSE.md";
    struct Notice {
        const char *of, *text;
    };
    const Notice held[] = {
        {"Ooura's FFT, d_fft_fftsg.c", "Copyright: 1996-2001 Takuya OOURA"},
        {"Ooura's licence", "You may use, copy, modify this code for any purpose and without fee."},
        {"Pd's network code, s_net.c", "Christof Ressi"},
        {"expr, x_vexp*.c", "Shahrokh Yadegari"},
        {"libpd, z_*.c", "the libpd team"},
        {"Pd's licence as debian/copyright gives it", "License: BSD-3-clause\n This software is copyrighted by Miller Puckette"},
        {"RtAudio", "Copyright: 2001-2021 Gary P. Scavone"},
        {"RtAudio's licence", "License: other-mit\n Permission is hereby granted"},
        {"the KEMAR measurements", "This data is Copyright 1994 by the MIT Media Laboratory."},
    };
    for (const Notice &n : held)
        EXPECT_NE(notices.find(n.text), std::string::npos) << n.of << ": " << n.text;
    // What the library does not carry has no place there.
    const Notice absent[] = {
        {"Pd's GUI, tcl/*", "WordTech Communications"},
        {"PortMidi", "Roger B. Dannenberg"},
        {"libmysofa's code", "Christian Hoene"},
        {"libmysofa's other measurements", "Regents of the University of California"},
    };
    for (const Notice &n : absent)
        EXPECT_EQ(notices.find(n.text), std::string::npos) << n.of << ": " << n.text;
}

} // namespace
