// The JACK recorder as a command, for scripts that run in the real engine:
// they call it with OS.execute while their stream plays and read its lines.
//
//   jack_record record SECONDS WINDOW OUT.wav PORT...
//       records SECONDS of the ports, writes them to OUT.wav and prints
//         rate <sample rate>
//         channel <n> rms <r> peak <p> mean <m> frequency <hz>
//         window <start seconds> <rms of each channel>...   (every WINDOW s)
//   jack_record ports REGEX
//       prints the names of the ports that match, one a line
//
// Exits 1, with the reason on standard error, when the server cannot be
// reached or a port cannot be connected.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "jack_recorder.hpp"
#include "signal_measure.hpp"
#include "wav_file.hpp"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: jack_record record SECONDS WINDOW OUT.wav PORT...\n"
                         "       jack_record ports REGEX\n");
    return 2;
}

int record(double seconds, double window, const std::string &wav, const std::vector<std::string> &ports)
{
    host::JackRecorder recorder(ports, seconds);
    if (!recorder.connected()) {
        std::fprintf(stderr, "jack_record: cannot connect every port of");
        for (const std::string &port : ports)
            std::fprintf(stderr, " '%s'", port.c_str());
        std::fprintf(stderr, "\n");
        return 1;
    }
    const std::vector<host::Signal> sound = recorder.record_steady(seconds);
    const int rate = recorder.sample_rate();
    if (!host::write_wav(wav, sound, rate)) {
        std::fprintf(stderr, "jack_record: cannot write %s\n", wav.c_str());
        return 1;
    }
    std::printf("rate %d\n", rate);
    for (size_t c = 0; c < sound.size(); ++c) {
        double sum = 0;
        for (float x : sound[c])
            sum += x;
        const double mean = sound[c].empty() ? 0 : sum / static_cast<double>(sound[c].size());
        std::printf("channel %zu rms %.6f peak %.6f mean %.6f frequency %.3f\n", c, host::rms(sound[c]),
                    host::peak(sound[c]), mean, host::frequency(sound[c], rate));
    }
    const size_t step = static_cast<size_t>(window * rate);
    for (size_t at = 0; step > 0 && !sound.empty() && at + step <= sound[0].size(); at += step) {
        std::printf("window %.3f", static_cast<double>(at) / rate);
        for (const host::Signal &channel : sound)
            std::printf(" %.6f", host::rms(host::segment(channel, at, step)));
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "record" && argc >= 6)
            return record(std::atof(argv[2]), std::atof(argv[3]), argv[4],
                          std::vector<std::string>(argv + 5, argv + argc));
        if (command == "ports" && argc == 3) {
            for (const std::string &port : host::JackRecorder::ports(argv[2]))
                std::printf("%s\n", port.c_str());
            return 0;
        }
        return usage();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "jack_record: %s\n", e.what());
        return 1;
    }
}
