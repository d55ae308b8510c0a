/*
 * Converts between one vector per channel and the interleaved frames libsndfile works with,
 * holding the whole recording in memory. Both directions own the file through a smart pointer, so
 * an early return still closes it.
 */
#include "wav_file.hpp"

#include <sndfile.h>

#include <memory>

namespace host {

namespace {

struct Closer {
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using File = std::unique_ptr<SNDFILE, Closer>;

} // namespace

bool write_wav(const std::string &path, const std::vector<std::vector<float>> &channels, int sample_rate)
{
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
    File file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file)
        return false;
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    // With two channels, frame 3 of channel 1 lands at 3 * 2 + 1 = 7.
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels.size(); ++c)
            interleaved[f * channels.size() + c] = channels[c][f];
    const sf_count_t written = sf_writef_float(file.get(), interleaved.data(), static_cast<sf_count_t>(frames));
    // Released so that the result of closing counts too, which Closer would drop; after a short
    // write the release is skipped and Closer closes the file.
    return written == static_cast<sf_count_t>(frames) && sf_close(file.release()) == 0;
}

std::vector<std::vector<float>> read_wav(const std::string &path, int *sample_rate)
{
    SF_INFO info{};
    File file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        return {};
    // The format field packs container and sample type together, so each is masked out before
    // comparing.
    const int container = info.format & SF_FORMAT_TYPEMASK;
    if ((container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) ||
        (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT || info.channels <= 0)
        return {};
    const size_t count = static_cast<size_t>(info.channels);
    const size_t frames = static_cast<size_t>(info.frames);
    std::vector<float> interleaved(frames * count);
    if (sf_readf_float(file.get(), interleaved.data(), info.frames) != info.frames)
        return {};
    std::vector<std::vector<float>> channels(count, std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < count; ++c)
            channels[c][f] = interleaved[f * count + c];
    // Set only on success: every failure above leaves the caller's value untouched.
    if (sample_rate)
        *sample_rate = info.samplerate;
    return channels;
}

} // namespace host
