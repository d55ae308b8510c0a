// The demo: loads libvorn.so as the engine does and plays a short script.
#include <cstdio>
#include <exception>
#include <string>

#include "engine.hpp"

namespace {

const char *type_name(godot_variant_type type)
{
    switch (type) {
    case GODOT_VARIANT_TYPE_NIL: return "nil";
    case GODOT_VARIANT_TYPE_BOOL: return "bool";
    case GODOT_VARIANT_TYPE_INT: return "int";
    case GODOT_VARIANT_TYPE_REAL: return "real";
    case GODOT_VARIANT_TYPE_STRING: return "String";
    case GODOT_VARIANT_TYPE_ARRAY: return "Array";
    }
    return "?";
}

// The exit status comes from the id that openPatch gives back: 3 ends in 0, while 0 or a negative
// number ends in 1. Exceptions from the engine are not caught here but pass on to main.
int run(const std::string &library, const std::string &patch_dir)
{
    // A static setting, so it can be made before the engine, and with it the library, is loaded.
    host::Engine::set_echo(true);
    std::printf("loading %s\n", library.c_str());
    host::Engine engine(library);

    for (const host::ClassRecord &cls : engine.classes()) {
        std::printf("class %s, base %s, %zu methods:\n", cls.name.c_str(), cls.base.c_str(), cls.methods.size());
        for (const host::MethodRecord &m : cls.methods)
            std::printf("  %-30s %s\n", m.name.c_str(),
                        m.rpc_mode == GODOT_METHOD_RPC_MODE_DISABLED ? "(no remote calls)" : "(remote)");
    }

    std::printf("\nvar vorn = Vorn.new()\n");
    host::Instance vorn = engine.create("Vorn");
    std::printf("vorn.set_verbose(true)\n");
    engine.call(vorn, "set_verbose", {host::Value(true)});
    std::printf("vorn.openPatch(\"hello.pd\", \"%s\")\n", patch_dir.c_str());
    host::Value id = engine.call(vorn, "openPatch", {host::Value::utf8("hello.pd"), host::Value::utf8(patch_dir)});
    // The type is printed beside the number because as_int() alone would hide a result that is not
    // an int.
    std::printf("  -> %s %lld\n", type_name(id.type()), static_cast<long long>(id.as_int()));
    std::printf("vorn.closePatch(%lld)\n", static_cast<long long>(id.as_int()));
    engine.call(vorn, "closePatch", {id});
    std::printf("vorn.free()\n");
    engine.destroy(vorn);
    return id.as_int() > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // 2 marks wrong usage, apart from the 1 of a failed run.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBVORN.so PATCH_DIR\n", argv[0]);
        return 2;
    }
    // Catching here makes sure the stack unwinds, so the engine's destructor runs before the
    // message is printed; an uncaught exception could end the process without it.
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn_demo: %s\n", e.what());
        return 1;
    }
}
