// morvella-jack-cc CLIENT DESTINATION CHANNEL NUMBER VALUE [NUMBER VALUE ...]
// Opens a JACK client with one MIDI output, connects it to DESTINATION and sends the controller
// messages on CHANNEL (1-16), one per process cycle, as a player's controller sends them over
// time; then waits a moment so the last one is read, and closes.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
    jack_port_t* output = nullptr;
    std::vector<std::array<unsigned char, 3>> messages;
    std::atomic<size_t> sent { 0 };
    std::atomic<bool> go { false };

    int process (jack_nframes_t frames, void*)
    {
        auto* buffer = jack_port_get_buffer (output, frames);
        jack_midi_clear_buffer (buffer);

        if (const auto next = sent.load(); go.load() && next < messages.size())
            if (jack_midi_event_write (buffer, 0, messages[next].data(), 3) == 0)
                sent.store (next + 1);

        return 0;
    }
}

int main (int argc, char* argv[])
{
    if (argc < 6 || (argc - 4) % 2 != 0)
    {
        std::fprintf (stderr, "usage: morvella-jack-cc CLIENT DESTINATION CHANNEL NUMBER VALUE [NUMBER VALUE ...]\n");
        return 2;
    }

    const auto channel = std::atoi (argv[3]);
    if (channel < 1 || channel > 16)
    {
        std::fprintf (stderr, "channel %s is not 1-16\n", argv[3]);
        return 2;
    }

    for (int i = 4; i + 1 < argc; i += 2)
    {
        const auto number = std::atoi (argv[i]), value = std::atoi (argv[i + 1]);
        if (number < 0 || number > 127 || value < 0 || value > 127)
        {
            std::fprintf (stderr, "controller %s value %s is not 0-127\n", argv[i], argv[i + 1]);
            return 2;
        }
        messages.push_back ({ (unsigned char) (0xb0 | (channel - 1)), (unsigned char) number, (unsigned char) value });
    }

    auto* client = jack_client_open (argv[1], JackNoStartServer, nullptr);
    if (client == nullptr)
    {
        std::fprintf (stderr, "no JACK server\n");
        return 1;
    }

    output = jack_port_register (client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, nullptr);

    if (output == nullptr || jack_activate (client) != 0
        || jack_connect (client, (std::string (argv[1]) + ":out").c_str(), argv[2]) != 0)
    {
        std::fprintf (stderr, "cannot connect to %s\n", argv[2]);
        jack_client_close (client);
        return 1;
    }

    go.store (true);
    for (int i = 0; i < 500 && sent.load() < messages.size(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto all = sent.load() == messages.size();
    jack_client_close (client);

    if (! all)
        std::fprintf (stderr, "sent %zu of %zu messages\n", sent.load(), messages.size());
    return all ? 0 : 1;
}
