#include "block_carry.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "z_libpd.h"

namespace godot {

namespace {

// Pd's block, as libpd_blocksize() gives it.
constexpr unsigned int block = 64;

void copy_frames(float *to, const float *from, unsigned int frames, unsigned int channels)
{
    if (frames != 0 && channels != 0)
        std::memcpy(to, from, sizeof(float) * frames * channels);
}

} // namespace

void BlockCarry::set_channels(unsigned int inputs, unsigned int outputs)
{
    in_channels = inputs;
    out_channels = outputs;
    in_block.assign(static_cast<size_t>(block) * inputs, 0.0f);
    out_block.assign(static_cast<size_t>(block) * outputs, 0.0f);
    fresh = true;
}

void BlockCarry::tick(const float *in, float *out, unsigned int &done, unsigned int frames)
{
    if (done + block <= frames) {
        libpd_process_float(1, in, out + static_cast<size_t>(done) * out_channels);
        done += block;
        return;
    }
    libpd_process_float(1, in, out_block.data());
    const unsigned int room = frames - done;
    copy_frames(out + static_cast<size_t>(done) * out_channels, out_block.data(), room, out_channels);
    done = frames;
    out_start = room;
    out_waiting = block - room;
}

void BlockCarry::process(const float *in, float *out, unsigned int frames)
{
    if (fresh) {
        fresh = false;
        in_waiting = 0;
        // Pd's output lags the stream by the most input that can wait at this
        // period (none at a multiple of 64), so that every period finds
        // enough of it. Waiting output and input then always add up to the lag.
        const unsigned int lag = block - std::gcd(frames, block);
        std::fill(out_block.begin(), out_block.end(), 0.0f);
        out_start = block - lag;
        out_waiting = lag;
    }
    const size_t oc = out_channels, ic = in_channels;

    // The output that waited. If some still waits, the input cannot fill a
    // block this period, so no tick below writes over it.
    unsigned int done = std::min(out_waiting, frames);
    copy_frames(out, out_block.data() + out_start * oc, done, out_channels);
    out_start += done;
    out_waiting -= done;

    // A block from the input that waited and the first of this period's.
    unsigned int used = 0;
    if (in_waiting != 0 && in_waiting + frames >= block) {
        used = block - in_waiting;
        copy_frames(in_block.data() + in_waiting * ic, in, used, in_channels);
        in_waiting = 0;
        tick(in_block.data(), out, done, frames);
    }
    // Whole blocks of this period's input, straight into its output where they fit.
    const unsigned int whole = (frames - used) / block;
    const unsigned int direct = std::min(whole, (frames - done) / block);
    if (direct != 0) {
        libpd_process_float(static_cast<int>(direct), in + used * ic, out + done * oc);
        used += direct * block;
        done += direct * block;
    }
    for (unsigned int i = direct; i < whole; ++i) {
        tick(in + used * ic, out, done, frames);
        used += block;
    }
    // The rest of the input waits for the next period.
    copy_frames(in_block.data() + in_waiting * ic, in + used * ic, frames - used, in_channels);
    in_waiting += frames - used;

    // Only a period longer than the ones before finds too little output:
    // its first frames are silence, and the lag grows by as much.
    if (done < frames) {
        const unsigned int gap = frames - done;
        if (oc != 0) {
            std::memmove(out + gap * oc, out, sizeof(float) * done * oc);
            std::fill(out, out + gap * oc, 0.0f);
        }
    }
}

} // namespace godot
