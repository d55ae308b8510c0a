/*
 * Plain measurements on a block of samples, with no state between calls. Sums and differences are
 * taken in double to limit rounding error on long signals, and an empty signal measures 0.
 */
#include "signal_measure.hpp"

#include <algorithm>
#include <cmath>

namespace host {

double rms(const Signal &x)
{
    if (x.empty())
        return 0.0;
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

double peak(const Signal &x)
{
    double top = 0.0;
    for (float v : x)
        top = std::max(top, std::fabs(static_cast<double>(v)));
    return top;
}

double max_step(const Signal &x)
{
    double top = 0.0;
    for (size_t i = 1; i < x.size(); ++i)
        top = std::max(top, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
    return top;
}

double frequency(const Signal &x, double sample_rate)
{
    double first = -1.0, last = -1.0;
    size_t crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        // Only rising crossings count, one per period of a simple wave, and a sample of exactly 0
        // counts once. With -0.25 at index 10 and 0.75 at 11, the crossing lies at 10.25.
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Where the straight line between the two samples crosses zero.
            const double at = static_cast<double>(i - 1) + x[i - 1] / (static_cast<double>(x[i - 1]) - x[i]);
            if (crossings == 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2 || last <= first)
        return 0.0;
    // Crossings enclose one period fewer than their number: 3 of them spread over 200 samples at
    // 48000 Hz give 480 Hz.
    return static_cast<double>(crossings - 1) * sample_rate / (last - first);
}

GainFit fit_gain(const Signal &x, const Signal &reference)
{
    const size_t n = std::min(x.size(), reference.size());
    double cross = 0.0, energy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        cross += static_cast<double>(x[i]) * reference[i];
        energy += static_cast<double>(reference[i]) * reference[i];
    }
    // The least-squares gain: x = (2, 4) against (1, 2) gives 10 / 5 = 2 and no residual. A silent
    // reference gives 0, leaving the rms of x as residual.
    const double gain = energy > 0.0 ? cross / energy : 0.0;
    double left = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double r = x[i] - gain * reference[i];
        left += r * r;
    }
    return {gain, n ? std::sqrt(left / static_cast<double>(n)) : 0.0};
}

Signal segment(const Signal &x, size_t begin, size_t count)
{
    begin = std::min(begin, x.size());
    // Limiting count to what is left, before adding, keeps the sum from overflowing.
    const size_t end = begin + std::min(count, x.size() - begin);
    return Signal(x.begin() + static_cast<std::ptrdiff_t>(begin), x.begin() + static_cast<std::ptrdiff_t>(end));
}


} // namespace host
