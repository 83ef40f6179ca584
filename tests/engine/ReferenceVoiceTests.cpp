// The shipped voice against the plain reference voice, sample by sample and bit for bit.
// Both are played by an engine synthesiser with the same parameters, the same MIDI and the
// same call lengths; parameters move only between calls, as hosts move them.
#include "EngineTestSupport.h"
#include "ReferenceVoice.h"
#include "engine/Sound.h"

#include <cstring>

namespace
{
    using Events = std::vector<std::pair<int, juce::MidiMessage>>;

    // Which renderings of the shipped voice a patch leads to.
    enum class Flavour { random, steady, randomLfoWithNoise };

    // Random patches and moves are drawn over the parameters the runs were made with; the note
    // priority is set apart, so that the draws (and the runs) stay as they were.
    constexpr int drawnParameters = 142;

    void randomisePatch (MorvellaAudioProcessor& p, juce::Random& random, Flavour flavour)
    {
        for (int i = 0; i < drawnParameters; ++i)
        {
            auto* parameter = p.getParameters()[i];
            const auto r = random.nextFloat();
            parameter->setValueNotifyingHost (r < 0.2f ? 0.0f : r < 0.4f ? 1.0f : random.nextFloat());
        }

        *p.outputParameters.gain = 0.0f;
        *p.envelope1Parameters.power = true;
        *p.controller1Parameters.ccNumber = 1;
        *p.controller2Parameters.ccNumber = random.nextInt (4) == 0 ? 1 : 2; // now and then both on one controller

        if (flavour == Flavour::steady)
        {
            for (auto* power : { p.velocityParameters.power, p.aftertouchParameters.power, p.controller1Parameters.power,
                                 p.controller2Parameters.power, p.envelope2Parameters.power, p.lfoParameters.power })
                *power = false;
        }
        else if (flavour == Flavour::randomLfoWithNoise)
        {
            *p.lfoParameters.power = true;
            *p.lfoParameters.waveform = 5; // "Random"
            *p.oscillator4Parameters.power = true;
        }
    }

    // Notes from one octave (repeated keys, note memory, legato), velocity-0 note-offs, the
    // wheel, both controllers and others, pressure, all-notes-off and the sustain pedal.
    Events randomMidi (juce::Random& random, int length, int count)
    {
        Events events;

        for (int i = 0; i < count; ++i)
        {
            const auto at = random.nextInt (length);
            const auto channel = random.nextInt (6) == 0 ? 2 : 1;
            const auto key = 48 + random.nextInt (12);

            switch (random.nextInt (12))
            {
                case 0: case 1: case 2:
                    events.push_back ({ at, juce::MidiMessage::noteOn (channel, key, (juce::uint8) (1 + random.nextInt (127))) }); break;
                case 3: case 4:
                    events.push_back ({ at, juce::MidiMessage::noteOff (channel, key, (juce::uint8) 0) }); break;
                case 5:
                    events.push_back ({ at, juce::MidiMessage::noteOn (channel, key, (juce::uint8) 0) }); break;
                case 6:
                    events.push_back ({ at, juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)) }); break;
                case 7:
                    events.push_back ({ at, juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)) }); break;
                case 8: case 9:
                    events.push_back ({ at, juce::MidiMessage::controllerEvent (channel, 1 + random.nextInt (2), random.nextInt (128)) }); break;
                case 10:
                    events.push_back ({ at, juce::MidiMessage::controllerEvent (channel, random.nextBool() ? 7 : 64, random.nextInt (128)) }); break;
                default:
                    events.push_back ({ at, juce::MidiMessage::controllerEvent (channel, random.nextInt (8) == 0 ? 123 : 74, 0) }); break;
            }
        }

        std::stable_sort (events.begin(), events.end(), [] (auto& a, auto& b) { return a.first < b.first; });
        return events;
    }

    uint32_t bits (float f)
    {
        uint32_t u;
        std::memcpy (&u, &f, sizeof (u));
        return u;
    }

    // The processor's synthesiser with the shipped voice, and a second engine synthesiser with
    // the reference voice on the same parameters.
    struct VoicePair
    {
        VoicePair (double hostRate, const std::function<void (MorvellaAudioProcessor&)>& patch, int seed)
        {
            patch (processor);
            processor.prepareToPlay (hostRate, 512);
            dynamic_cast<Voice*> (processor.getSynthesiser().getVoice (0))->getRandom().setSeed (seed);

            auto* sound = new Sound();
            sound->setAllNotes (true);
            sound->setAllChannels (true);
            referenceSynth.addSound (sound);
            auto* voice = new ReferenceVoice (processor, referenceSynth);
            voice->random.setSeed (seed);
            referenceSynth.addVoice (voice);
            referenceSynth.setCurrentPlaybackSampleRate (2.0 * hostRate);

            // One note memory for both, and seed 4 plays both in the same tuning.
            referenceSynth.setNotePriorityParameter (processor.notePriorityParameters.notePriority);
            if (seed == 4)
            {
                tuning::Scale scale;
                tuning::KeyboardMapping mapping;
                tuning::Table table;
                const auto parsed = tuning::parseScale ("Just\n5\n9/8\n5/4\n701.955\n5/3\n2/1\n", "r.scl", scale).wasOk()
                                 && tuning::parseKeyboardMapping ("6\n0\n120\n60\n69\n440.0\n5\n0\n1\nx\n2\n3\n4\n", "r.kbm", mapping).wasOk()
                                 && tuning::makeTable (scale, mapping, "r.kbm", table).wasOk();
                EXPECT_TRUE (parsed);
                processor.getSynthesiser().setTuningTable (std::make_unique<tuning::Table> (table));
                referenceSynth.setTuningTable (std::make_unique<tuning::Table> (table));
            }

            // The random LFO's last value is process-wide; both start from the same one.
            Lfo::randomValue = 0.0f;
            ReferenceVoice::lfoRandomValue = 0.0f;
        }

        // One call of n voice samples with the events at their offsets in it. False at the
        // first sample that differs.
        bool render (int n, const Events& events, const std::string& where)
        {
            juce::MidiBuffer midi;
            for (auto& [at, m] : events)
                midi.addEvent (m, at);

            juce::AudioBuffer<float> shipped (2, n), reference (2, n);
            shipped.clear();
            reference.clear();
            processor.getSynthesiser().renderNextBlock (shipped, midi, 0, n);
            referenceSynth.renderNextBlock (reference, midi, 0, n);

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto a = shipped.getSample (ch, i), b = reference.getSample (ch, i);

                    if (bits (a) != bits (b))
                    {
                        ADD_FAILURE() << where << ", sample " << rendered + i << " (channel " << ch << "): shipped "
                                      << a << ", reference " << b;
                        return false;
                    }
                }
            }

            for (int i = 0; i < n; ++i)
                audible += shipped.getSample (0, i) != 0.0f;

            rendered += n;
            return true;
        }

        bool render (int n, const std::string& where) { return render (n, {}, where); }
        bool send (const juce::MidiMessage& m, const std::string& where) { return render (0, { { 0, m } }, where); }

        enginetest::QuietStderr quiet;
        MorvellaAudioProcessor processor;
        EngineSynthesiser referenceSynth;
        long rendered = 0;
        long audible = 0;
    };

    // Plays random MIDI through both voices in calls of one length, moving parameters now and
    // then between calls.
    // Returns the number of samples that sounded.
    long compareRandomRun (double hostRate, int callLength, int seed)
    {
        const auto flavour = (Flavour) (seed % 3);
        juce::Random random (seed * 7919 + callLength * 31 + (int) hostRate);
        VoicePair pair (hostRate, [&] (MorvellaAudioProcessor& p) { randomisePatch (p, random, flavour); }, seed);
        // The tuned runs also go through every note priority (the call lengths give all four).
        *pair.processor.notePriorityParameters.notePriority = seed == 4 ? callLength % 4 : 0;

        // Short calls cost the synthesiser more per sample, so they play less.
        const auto length = callLength < 100 ? 6000 : 24000;
        const auto events = randomMidi (random, length, length / 300);
        auto& parameters = pair.processor.getParameters();
        size_t next = 0;

        const auto where = "host rate " + std::to_string ((int) hostRate) + ", calls of " + std::to_string (callLength)
                         + ", seed " + std::to_string (seed);

        for (int start = 0; start < length; start += callLength)
        {
            const auto n = std::min (callLength, length - start);
            Events inCall;

            for (; next < events.size() && events[next].first < start + n; ++next)
                inCall.push_back ({ events[next].first - start, events[next].second });

            if (! pair.render (n, inCall, where))
                return pair.audible;

            // About every 1500 samples a few parameters move.
            if (random.nextInt (std::max (1, 1500 / callLength)) == 0)
            {
                for (int k = 0; k < 3; ++k)
                {
                    auto* parameter = parameters[random.nextInt (drawnParameters)];
                    if (parameter != pair.processor.envelope1Parameters.power)
                        parameter->setValueNotifyingHost (random.nextFloat());
                }
            }
        }

        return pair.audible;
    }

    // A release that ends at each position of the voice's 128-sample chunks: the release is
    // let go k samples into a call, then a long call renders its end.
    void compareReleaseEnd (Flavour flavour, int k)
    {
        VoicePair pair (48000.0, [flavour] (MorvellaAudioProcessor& p)
        {
            *p.envelope1Parameters.release = 5.0f;
            *p.envelope2Parameters.power = flavour != Flavour::steady;
            *p.envelope2Parameters.release = 3.0f;
            *p.envelope2Parameters.filterCutoff = 20.0f;
            *p.lfoParameters.power = flavour != Flavour::steady;
            *p.lfoParameters.synchronize = false;
            *p.lfoParameters.frequency = 7.0f;
            *p.lfoParameters.filterCutoff = 10.0f;
            *p.lfoParameters.waveform = flavour == Flavour::randomLfoWithNoise ? 5 : 0;
            *p.oscillator4Parameters.power = flavour == Flavour::randomLfoWithNoise;
        }, k + 1);

        const auto where = "release end, flavour " + std::to_string ((int) flavour) + ", k " + std::to_string (k);

        pair.send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), where)
            && pair.render (2000, where)
            && pair.send (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), where)
            && pair.render (k, where)
            && pair.render (4096, where)
            && pair.send (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), where)
            && pair.render (1000, where);
    }
}

TEST (Voice, MatchesThePlainReferenceBitForBit)
{
    long tunedAudible = 0;

    for (double hostRate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        for (int callLength : { 1, 7, 127, 128, 129, 512, 4096 })
        {
            long audible = 0;

            for (int seed = 1; seed <= 3; ++seed)
                audible += compareRandomRun (hostRate, callLength, seed);

            // A tuning with unmapped keys; its random patches are silent more often, so it is
            // counted apart, over all rates and call lengths.
            tunedAudible += compareRandomRun (hostRate, callLength, 4);

            // The comparison means something only if the runs play.
            EXPECT_GT (audible, 3000) << "host rate " << hostRate << ", calls of " << callLength;
        }
    }

    EXPECT_GT (tunedAudible, 3000);

    for (auto flavour : { Flavour::steady, Flavour::random, Flavour::randomLfoWithNoise })
        for (int k = 0; k < 128; ++k)
            compareReleaseEnd (flavour, k);
}
