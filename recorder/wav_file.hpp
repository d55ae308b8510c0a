// WAV files of 32-bit float samples: what the demo writes, and reads back.
#pragma once

#include <string>
#include <vector>

namespace host {

// One vector per channel, all of one length. False when the file cannot be written.
bool write_wav(const std::string &path, const std::vector<std::vector<float>> &channels, int sample_rate);

// The channels of a WAV file of 32-bit float samples, whatever wrote it;
// empty when it cannot be read or holds samples of another kind.
std::vector<std::vector<float>> read_wav(const std::string &path, int *sample_rate = nullptr);

} // namespace host
