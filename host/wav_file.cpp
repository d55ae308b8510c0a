/*
 * Stores float channels as an interleaved 32-bit float WAV and loads such a file back into one
 * vector per channel. The writer puts out a fixed 44-byte header and then the samples frame by
 * frame; the reader picks its fields from the same byte offsets, so a change to the header must be
 * made on both sides. Numbers are copied in the machine's own byte order, which matches the format
 * on little-endian hosts.
 */
#include "wav_file.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace host {

namespace {

const uint16_t format_float = 3;

void put32(std::ofstream &out, uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); }
void put16(std::ofstream &out, uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); }

} // namespace

bool write_wav(const std::string &path, const std::vector<std::vector<float>> &channels, int sample_rate)
{
    const uint16_t count = static_cast<uint16_t>(channels.size());
    const uint32_t frames = channels.empty() ? 0 : static_cast<uint32_t>(channels[0].size());
    const uint32_t data_bytes = frames * count * 4;
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, 44 - 8 = 36: two channels of 100 frames hold
    // 800 data bytes and give 836 here.
    put32(out, 36 + data_bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, format_float);
    put16(out, count);
    put32(out, static_cast<uint32_t>(sample_rate));
    put32(out, static_cast<uint32_t>(sample_rate) * count * 4);
    put16(out, static_cast<uint16_t>(count * 4));
    put16(out, 32);
    out.write("data", 4);
    put32(out, data_bytes);
    for (uint32_t f = 0; f < frames; ++f)
        for (const std::vector<float> &channel : channels)
            out.write(reinterpret_cast<const char *>(&channel[f]), 4);
    return static_cast<bool>(out);
}

std::vector<std::vector<float>> read_wav(const std::string &path, int *sample_rate)
{
    std::ifstream in(path, std::ios::binary);
    char header[44];
    if (!in.read(header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return {};
    uint16_t format, count, bits;
    uint32_t rate, data_bytes;
    std::memcpy(&format, header + 20, 2);
    std::memcpy(&count, header + 22, 2);
    std::memcpy(&rate, header + 24, 4);
    std::memcpy(&bits, header + 34, 2);
    std::memcpy(&data_bytes, header + 40, 4);
    if (format != format_float || bits != 32 || count == 0)
        return {};
    // A frame is one sample of every channel: 80 data bytes in 2 channels make 10 frames.
    const uint32_t frames = data_bytes / (4u * count);
    std::vector<std::vector<float>> channels(count, std::vector<float>(frames));
    // Data shorter than the header promises yields an empty result, not a partial one, and leaves
    // sample_rate untouched.
    for (uint32_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < count; ++c)
            if (!in.read(reinterpret_cast<char *>(&channels[c][f]), 4))
                return {};
    if (sample_rate)
        *sample_rate = static_cast<int>(rate);
    return channels;
}

} // namespace host
