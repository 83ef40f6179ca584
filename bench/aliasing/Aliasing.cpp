// Prints the aliased energy of Classic, Clean and the ideal waveform side by side, for the plain
// waveforms and every shaper, measured as AliasingMeasure.h describes (--quick: sawtooth only
// for the shapers; --processor: Classic and Clean rendered by the real processor with
// "Voicing | Engine" set, instead of the oscillator blocks; --cost: the oscillators' price per
// sample instead). Each oscillator runs at
// twice the host rate and goes through the processor's decimator (the framework's 2x half-band
// polyphase IIR, as the processor configures it).
#include "AliasingMeasure.h"
#include "engine/DiagnosticLog.h"
#include "plugin/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
    std::vector<double> decimate (const std::vector<float>& internal, double hostRate)
    {
        constexpr int block = 512;
        juce::dsp::Oversampling<float> oversampler (1, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
        oversampler.initProcessing (block);
        juce::ignoreUnused (hostRate);

        juce::AudioBuffer<float> host (1, block);
        std::vector<double> out;
        out.reserve (internal.size() / 2);

        for (size_t start = 0; start + 2 * block <= internal.size(); start += 2 * block)
        {
            host.clear();
            juce::dsp::AudioBlock<float> hostBlock (host);
            auto up = oversampler.processSamplesUp (hostBlock);
            std::memcpy (up.getChannelPointer (0), internal.data() + start, sizeof (float) * 2 * block);
            oversampler.processSamplesDown (hostBlock);

            for (int i = 0; i < block; ++i)
                out.push_back (host.getSample (0, i));
        }

        return out;
    }

    struct Measurement { double classic, clean, ideal; };

    // The real processor with "Voicing | Engine" (ID 144) at `engine`, the filter off and a held
    // note; the case's carrier is oscillator 1 (oscillator 3 for the third oscillator's cases)
    // and its partner oscillator 2 at level 0 ("2 : PM", "2 : RM").
    std::vector<double> renderProcessor (const aliasing::Case& c, int midiNote, double hostRate, size_t length, int engine)
    {
        constexpr int block = 512;
        DiagnosticLog::getInstance().setEnabled (false);
        auto p = std::make_unique<MorvellaAudioProcessor>();
        *p->appendedVoicingParameters.engine = engine;
        *p->filterParameters.power = false;

        if (c.third)
        {
            *p->oscillator1Parameters.power = false;
            *p->oscillator3Parameters.power = true;
            *p->oscillator3Parameters.waveform = (int) c.waveform;
            *p->oscillator3Parameters.level = 1.0f;
        }
        else
        {
            *p->oscillator1Parameters.power = true;
            *p->oscillator1Parameters.waveform = (int) c.waveform;
            *p->oscillator1Parameters.waveshaper = (int) c.shaper;
            *p->oscillator1Parameters.shape = c.shape;
            *p->oscillator1Parameters.level = 1.0f;
        }

        if (c.shaper >= dsp::firstPhaseModulation)
        {
            *p->oscillator2Parameters.power = true;
            *p->oscillator2Parameters.waveform = (int) c.partnerWaveform;
            *p->oscillator2Parameters.octave = c.partnerRatio == 2 ? 1 : 0;
            *p->oscillator2Parameters.level = 0.0f;
        }

        p->prepareToPlay (hostRate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<double> out;

        for (int b = 0; out.size() < length; ++b)
        {
            midi.clear();

            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, midiNote, (juce::uint8) 100), 0);

            buffer.clear();
            p->processBlock (buffer, midi);

            for (int i = 0; i < block; ++i)
                out.push_back (buffer.getSample (0, i));
        }

        return out;
    }

    bool throughProcessor = false;

    Measurement measureCase (const aliasing::Case& c, int midiNote, double hostRate)
    {
        const auto f0 = aliasing::noteHz (midiNote);
        const auto internalRate = 2.0 * hostRate;
        const auto hostLength = (size_t) std::lround ((aliasing::startSeconds + aliasing::lengthSeconds) * hostRate) + 2048;
        const auto internalLength = 2 * hostLength;

        const auto classic = throughProcessor ? renderProcessor (c, midiNote, hostRate, hostLength, 0)
                                              : decimate (aliasing::run<PitchedOscillator> (c, f0, internalRate, internalLength), hostRate);
        const auto clean = throughProcessor ? renderProcessor (c, midiNote, hostRate, hostLength, 1)
                                            : decimate (aliasing::run<BandLimitedOscillator> (c, f0, internalRate, internalLength), hostRate);
        const auto ideal = aliasing::ideal (c, f0, hostRate, hostLength);

        return { aliasing::measure (classic, hostRate, f0).inharmonicDb,
                 aliasing::measure (clean, hostRate, f0).inharmonicDb,
                 aliasing::measure (ideal, hostRate, f0).inharmonicDb };
    }

    const char* waveName (int w)
    {
        static const char* names[] = { "sine", "triangle", "sawtooth", "square" };
        return names[w];
    }

    const char* shaperName (int s)
    {
        static const char* names[] = { "-", "Basic", "Synchronize", "Pulsewidth", "2 : PM", "3 : PM", "2 : RM", "3 : RM" };
        return names[s];
    }

    void print (const std::string& what, const char* note, double rate, const Measurement& r)
    {
        std::printf ("%-44s %-4s %6.1f kHz  %8.1f %8.1f %8.1f\n", what.c_str(), note, rate / 1000.0, r.classic, r.clean, r.ideal);
        std::fflush (stdout);
    }
}

namespace
{
    // Nanoseconds per sample of one oscillator step (advance, wave, wrap) at 96 kHz, best of
    // five rounds of two seconds of signal; the partner of the modulation modes is included in
    // both columns alike.
    template <typename Oscillator>
    double nanosecondsPerSample (const aliasing::Case& c, double f0)
    {
        constexpr size_t length = 192000;
        auto best = 1e300;
        volatile float sink = 0.0f;

        for (int round = 0; round < 5; ++round)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto out = aliasing::run<Oscillator> (c, f0, 96000.0, length);
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            sink = sink + out[length / 2];
            best = std::min (best, seconds);
        }

        return best / (double) length * 1e9;
    }

    int cost()
    {
        struct Row { const char* what; aliasing::Case c; };
        std::vector<Row> rows;
        const auto add = [&] (const char* what, dsp::OscillatorWaveform w, dsp::Waveshaper s, float shape)
        {
            aliasing::Case c;
            c.waveform = w;
            c.shaper = s;
            c.shape = shape;
            rows.push_back ({ what, c });
        };
        add ("sine, no shaper", dsp::sineWave, dsp::noShaper, 0.5f);
        add ("sawtooth, no shaper", dsp::sawtoothWave, dsp::noShaper, 0.5f);
        add ("square, Pulsewidth 0.3", dsp::squareWave, dsp::pulsewidthShaper, 0.3f);
        add ("sawtooth, Synchronize 0.7", dsp::sawtoothWave, dsp::synchronizeShaper, 0.7f);
        add ("sawtooth, Basic 0.7", dsp::sawtoothWave, dsp::basicShaper, 0.7f);
        add ("sine by sine, 2 : PM 0.5 (with its partner)", dsp::sineWave, dsp::firstPhaseModulation, 0.5f);
        add ("sawtooth by sine, 2 : RM 0.5 (with its partner)", dsp::sawtoothWave, dsp::firstRingModulation, 0.5f);

        std::printf ("%-48s %-4s %12s %12s %8s\n", "oscillator step at 96 kHz", "note", "Classic ns", "Clean ns", "ratio");

        for (const auto& r : rows)
            for (auto note : { 60, 96 })
            {
                const auto f0 = aliasing::noteHz (note);
                const auto classic = nanosecondsPerSample<PitchedOscillator> (r.c, f0);
                const auto clean = nanosecondsPerSample<BandLimitedOscillator> (r.c, f0);
                std::printf ("%-48s %-4s %12.1f %12.1f %8.2f\n", r.what, note == 60 ? "C4" : "C7", classic, clean, clean / classic);
            }

        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc > 1 && std::strcmp (argv[1], "--cost") == 0)
        return cost();

    auto quick = false;

    for (int i = 1; i < argc; ++i)
    {
        quick = quick || std::strcmp (argv[i], "--quick") == 0;
        throughProcessor = throughProcessor || std::strcmp (argv[i], "--processor") == 0;
    }

    std::printf ("%s\n", throughProcessor ? "through the processor (ID 144: Classic, Clean), filter off, MIDI note on at velocity 100"
                                          : "oscillator blocks at twice the host rate through the processor's 2x IIR decimator");
    struct Note { const char* name; int midi; };
    const Note notes[] = { { "C4", 60 }, { "C6", 84 }, { "C7", 96 }, { "G7", 103 } };

    std::printf ("%-44s %-4s %10s  %8s %8s %8s\n", "case (filter off, held note)", "note", "rate", "Classic", "Clean", "ideal");

    for (auto rate : { 48000.0, 44100.0 })
        for (auto w : { dsp::sawtoothWave, dsp::squareWave, dsp::triangleWave, dsp::sineWave })
            for (auto n : notes)
            {
                aliasing::Case c;
                c.waveform = w;
                print (std::string (waveName (w)) + ", no shaper", n.name, rate, measureCase (c, n.midi, rate));
            }

    for (auto w : { dsp::sawtoothWave, dsp::squareWave })
        for (auto n : notes)
        {
            aliasing::Case c;
            c.waveform = w;
            c.third = true;
            print (std::string (waveName (w)) + ", oscillator 3", n.name, 48000.0, measureCase (c, n.midi, 48000.0));
        }

    const Note high[] = { { "C6", 84 }, { "C7", 96 } };

    for (auto shaper : { dsp::pulsewidthShaper, dsp::synchronizeShaper, dsp::basicShaper })
        for (auto w : { dsp::sawtoothWave, dsp::squareWave, dsp::triangleWave, dsp::sineWave })
            for (auto shape : { 0.05f, 0.25f, 0.5f, 0.75f, 0.95f })
                for (auto n : high)
                {
                    if (quick && w != dsp::sawtoothWave)
                        continue;

                    aliasing::Case c;
                    c.waveform = w;
                    c.shaper = shaper;
                    c.shape = shape;
                    char what[96];
                    std::snprintf (what, sizeof what, "%s, %s %.2f", waveName (w), shaperName (shaper), (double) shape);
                    print (what, n.name, 48000.0, measureCase (c, n.midi, 48000.0));
                }

    for (auto shaper : { dsp::firstPhaseModulation, dsp::firstRingModulation })
        for (auto pair : { std::pair { dsp::sineWave, dsp::sineWave }, std::pair { dsp::sawtoothWave, dsp::sineWave },
                           std::pair { dsp::sineWave, dsp::sawtoothWave }, std::pair { dsp::sawtoothWave, dsp::sawtoothWave } })
            for (auto shape : { 0.2f, 0.4f, 0.6f, 0.8f, 1.0f })
            {
                aliasing::Case c;
                c.waveform = pair.first;
                c.partnerWaveform = pair.second;
                c.shaper = shaper;
                c.shape = shape;
                c.partnerRatio = shaper == dsp::firstRingModulation ? 2 : 1;
                char what[96];
                std::snprintf (what, sizeof what, "%s by %s%s, %s %.1f", waveName (pair.first), waveName (pair.second),
                               c.partnerRatio == 2 ? " (octave up)" : "", shaperName (shaper), (double) shape);
                print (what, "C7", 48000.0, measureCase (c, 96, 48000.0));
            }

    return 0;
}
