/*
 * Multiplies samples in place by a gain, in vectors where the processor allows and singly for the
 * remainder. best_gain_function picks the routine once, so callers keep a plain pointer and need
 * no check per buffer.
 */
#include "sample_gain.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace godot {

namespace {

void apply_gain(float *samples, unsigned int count, float gain)
{
    unsigned int i = 0;
#if defined(__x86_64__) || defined(_M_X64)
    // Four samples at a time, then the rest.
    const __m128 gains = _mm_set1_ps(gain);
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(samples + i, _mm_mul_ps(_mm_loadu_ps(samples + i), gains));
#endif
    for (; i < count; ++i)
        samples[i] *= gain;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The attribute allows AVX in this function alone, so the rest still runs on processors without
// it.
__attribute__((target("avx"))) void apply_gain_avx(float *samples, unsigned int count, float gain)
{
    unsigned int i = 0;
    const __m256 gains = _mm256_set1_ps(gain);
    // With 20 samples, 16 go through here and 4 through the loop below.
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(samples + i, _mm256_mul_ps(_mm256_loadu_ps(samples + i), gains));
    for (; i < count; ++i)
        samples[i] *= gain;
}
#endif

} // namespace

gain_function best_gain_function()
{
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx"))
        return apply_gain_avx;
#endif
    return apply_gain;
}

} // namespace godot
