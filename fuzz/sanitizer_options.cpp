// The sanitizers' settings for the fuzzers, so that a run by hand or a
// replay of a kept input behaves as scripts/fuzz.sh does; ASAN_OPTIONS and
// UBSAN_OPTIONS still override them.

// Every report stops the run.
extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

// The node's calls free much: a smaller quarantine keeps the memory in bounds.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=64";
}
