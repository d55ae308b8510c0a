// Pd runs in blocks of 64 frames, and an audio period need not be a multiple
// of that: what one period leaves over waits for the next, the input that
// does not yet fill a block and the output of a block that the period had no
// room for, at most 63 frames of each. At a period that is a multiple of 64
// nothing waits, and Pd writes straight into the period's buffer.
#pragma once

#include <vector>

namespace godot {

class BlockCarry {
public:
    // Room for what waits, for Pd's channel counts (the stream's); off the
    // audio thread, while no period is being processed.
    void set_channels(unsigned int inputs, unsigned int outputs);
    // Drops what waits: the next period starts afresh.
    void restart() { fresh = true; }
    // Fills `frames` frames of `out` with Pd's output, handing Pd `in` (null
    // without input channels); interleaved. Allocates nothing.
    void process(const float *in, float *out, unsigned int frames);

private:
    // One tick of Pd on a block of input, its output into `out` from frame
    // `done` on; what does not fit before `frames` waits.
    void tick(const float *in, float *out, unsigned int &done, unsigned int frames);

    unsigned int in_channels = 0, out_channels = 0;
    // The input that waits, at the front of a block that it will fill.
    std::vector<float> in_block;
    unsigned int in_waiting = 0;
    // The output that waits: out_waiting frames of a block from out_start.
    std::vector<float> out_block;
    unsigned int out_start = 0, out_waiting = 0;
    bool fresh = true;
};

} // namespace godot
