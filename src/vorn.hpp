// The node class that game scripts create: hosts the per-process Pd engine
// and plays it through an audio stream of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <Array.hpp>
#include <AudioStreamPlayer.hpp>
#include <Godot.hpp>
#include <String.hpp>

#include "PdBase.hpp"
#include "block_carry.hpp"
#include "sample_gain.hpp"

#include <RtAudio.h>

namespace godot {

class Vorn : public AudioStreamPlayer, public pd::PdReceiver {
    GODOT_CLASS(Vorn, AudioStreamPlayer)

public:
    Vorn();
    ~Vorn() override;

    static void _register_methods();
    void _init();

    // Devices
    Array get_available_input_devices();
    Array get_available_output_devices();
    int init_devices(String input_device_name, String output_device_name);

    // Engine start and stream
    int init(int inputs, int outputs, int sample_rate, int buffer_size);
    void streamstart();
    void stop();
    void computeAudio(bool on);

    // Patches
    int openPatch(String basename, String dirname);
    void closePatch(int id);

    // Lists back
    void subscribe(String name);
    bool has_message();
    Array get_next();

    // Lists out
    int start_message(int length);
    void add_symbol(String symbol);
    void add_float(float value);
    int finish_list(String receiver);

    // Settings
    void set_volume(float gain);
    void set_gui_path(String directory);
    void set_verbose(bool on);

    // The verbose-gated log; Pd's console lines arrive here too.
    void print(const std::string &message) override;
    void receiveList(const std::string &dest, const pd::List &list) override;

    static int audioCallback(void *output, void *input, unsigned int frames, double stream_time,
                             unsigned int status, void *user_data);

private:
    // What a start opens the stream with: the devices, their channels, the
    // rate and the period.
    struct StreamSettings {
        unsigned int input_device, output_device;
        unsigned int input_channels, output_channels;
        unsigned int sample_rate, buffer_frames;
    };
    // Takes the settings for the next stream, unless a stream is open: the
    // callback and Pd go on with the channel counts it was opened with.
    void choose_stream(const StreamSettings &settings);
    // The engine start that init and init_devices share.
    int start();
    bool start_pd();
    void open_stream();
    void listen();
    // False, after saying so, when the node has no audio back end.
    bool has_audio();
    bool stream_is_open() const;
    // Another living node whose stream is open, if any.
    const Vorn *other_open_stream() const;
    // The device's information, or none (no channels) after showing the error.
    RtAudio::DeviceInfo device_info(unsigned int id);
    // Pd's "dsp" message, through the message builder.
    void send_dsp(bool on);
    void stop_stream();
    // Pd's time runs once, with one stream: the first whose callback finds
    // no other stream driving Pd drives it until the node's stream closes.
    // On the audio thread.
    bool drives_pd();
    // After the node's stream has closed, or before one opens.
    void stop_driving_pd();
    // Pd's output goes to the newest living node that has started.
    static void route_pd_output();

    std::unique_ptr<Array> messages;
    pd::PdBase pd_base;
    // Null only when the audio library could not be set up.
    std::unique_ptr<RtAudio> audio;
    unsigned int buffer_frames = 0;
    std::atomic<float> volume{0.0f};
    // Chosen for this processor before any stream can call back.
    const gain_function apply_gain = best_gain_function();
    // Pd's blocks across the stream's periods, sized when the stream opens.
    BlockCarry blocks;
    unsigned int input_channels = 0;
    std::atomic<unsigned int> output_channels{0};
    unsigned int sample_rate = 0;
    unsigned int input_device = 0;
    unsigned int output_device = 0;
    // Whether a start has set the two device ids.
    bool devices_chosen = false;
    std::map<int, pd::Patch> patches;
    std::string gui_path;
    bool verbose = false;
    // The node whose stream runs Pd's ticks, if any.
    static std::atomic<Vorn *> pd_driver;
};

} // namespace godot
