// Scaling a buffer of samples by one gain, with the widest vectors the
// processor has: the audio callback does this to every output sample.
#pragma once

namespace godot {

using gain_function = void (*)(float *samples, unsigned int count, float gain);

// The fastest way to apply a gain on this machine; ask once, off the audio thread.
gain_function best_gain_function();

} // namespace godot
