// Measurements of recorded sound, for checks such as "a 1 kHz tone at
// amplitude 0.25" or "this channel is -0.5 times that one".
#pragma once

#include <cstddef>
#include <vector>

namespace host {

using Signal = std::vector<float>;

double rms(const Signal &x);
// The largest magnitude.
double peak(const Signal &x);
// The largest difference between neighbouring samples: a dropped or repeated
// period in a tone shows as a step far above amplitude * 2 pi f / rate.
double max_step(const Signal &x);

// The frequency of the signal's dominant tone in Hz, from the first and last
// rising zero crossings (interpolated between samples); 0 when there are
// fewer than two. For a tone without DC offset or much noise.
double frequency(const Signal &x, double sample_rate);

// The gain g that makes g * reference closest to x (least squares), and the
// rms of what is left, x - g * reference. g is 0 for a silent reference.
struct GainFit {
    double gain;
    double residual_rms;
};
GainFit fit_gain(const Signal &x, const Signal &reference);
inline double best_gain(const Signal &x, const Signal &reference) { return fit_gain(x, reference).gain; }

// Samples [begin, begin + count) of x, clipped to its end.
Signal segment(const Signal &x, size_t begin, size_t count);

} // namespace host
