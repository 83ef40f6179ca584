// The shipped voice against the plain reference voice, sample by sample and bit for bit.
// Both are played by an engine synthesiser with the same parameters, the same MIDI and the
// same call lengths; parameters move only between calls, as hosts move them.
#include "EngineTestSupport.h"
#include "ReferenceVoice.h"
#include "engine/HostTempo.h"
#include "engine/Sound.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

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

            auto* sound = new Sound();
            sound->setAllNotes (true);
            sound->setAllChannels (true);
            referenceSynth.addSound (sound);
            prepare (hostRate, seed);

            // One note memory for both, and seed 4 plays both in the same tuning.
            referenceSynth.setNotePriorityParameter (processor.appendedVoicingParameters.notePriority);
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

        // A prepare, as a host makes one at a new rate: the processor makes a new voice, and so
        // does the reference's synthesiser. The note memories stay as they are in both.
        void prepare (double hostRate, int seed)
        {
            processor.prepareToPlay (hostRate, 512);
            dynamic_cast<Voice*> (processor.getSynthesiser().getVoice (0))->getRandom().setSeed (seed);

            referenceSynth.clearVoices();
            auto* voice = new ReferenceVoice (processor, referenceSynth);
            voice->random.setSeed (seed);
            referenceSynth.addVoice (voice);
            referenceSynth.setCurrentPlaybackSampleRate (2.0 * hostRate);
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
        *pair.processor.appendedVoicingParameters.notePriority = seed == 4 ? callLength % 4 : 0;
        // Both engines at every rate and call length.
        *pair.processor.appendedVoicingParameters.engine = (seed + callLength) % 2;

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
    void compareReleaseEnd (Flavour flavour, int k, int engine)
    {
        VoicePair pair (48000.0, [flavour, engine] (MorvellaAudioProcessor& p)
        {
            *p.appendedVoicingParameters.engine = engine;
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

        const auto where = "release end, flavour " + std::to_string ((int) flavour) + ", k " + std::to_string (k)
                         + ", engine " + std::to_string (engine);

        pair.send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), where)
            && pair.render (2000, where)
            && pair.send (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), where)
            && pair.render (k, where)
            && pair.render (4096, where)
            && pair.send (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), where)
            && pair.render (1000, where);
    }

    // The host tempo is process-wide: a run that moves it leaves 120 behind.
    struct TempoGuard
    {
        ~TempoGuard() { engine::hostTempo.store (120.0f); }
    };

    // Everything MIDI can bring: any key on any channel (mostly the channel that plays, so the
    // channel's messages reach the voice), velocity-0 note-offs, the wheel, channel and
    // polyphonic pressure, program changes, the two controllers and others, the three pedals,
    // and all-sound-off (120), reset-all-controllers (121) and all-notes-off (123).
    Events wideMidi (juce::Random& random, int length, int count)
    {
        Events events;
        const auto mainChannel = 1 + random.nextInt (16);
        const auto lowKey = random.nextInt (116);

        for (int i = 0; i < count; ++i)
        {
            const auto at = random.nextInt (length);
            const auto channel = random.nextInt (4) == 0 ? 1 + random.nextInt (16) : mainChannel;
            const auto key = random.nextInt (5) == 0 ? random.nextInt (128) : lowKey + random.nextInt (12);
            juce::MidiMessage m;

            switch (random.nextInt (17))
            {
                case 0: case 1: case 2: case 3: case 16:
                    m = juce::MidiMessage::noteOn (channel, key, (juce::uint8) (1 + random.nextInt (127))); break;
                case 4: case 5:
                    m = juce::MidiMessage::noteOff (channel, key, (juce::uint8) random.nextInt (128)); break;
                case 6:
                    m = juce::MidiMessage::noteOn (channel, key, (juce::uint8) 0); break;
                case 7:
                    m = juce::MidiMessage::pitchWheel (channel, random.nextBool() ? random.nextInt (16384) : (random.nextBool() ? 0 : 16383)); break;
                case 8:
                    m = juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)); break;
                case 9:
                    m = juce::MidiMessage::aftertouchChange (channel, key, random.nextInt (128)); break;
                case 10:
                    m = juce::MidiMessage::programChange (channel, random.nextInt (128)); break;
                case 11: case 12:
                {
                    static constexpr int pedals[] = { 64, 66, 67 };
                    m = juce::MidiMessage::controllerEvent (channel, pedals[random.nextInt (3)], random.nextBool() ? 127 : 0);
                    break;
                }
                case 13:
                {
                    static constexpr int modes[] = { 120, 121, 121, 123 };
                    m = juce::MidiMessage::controllerEvent (channel, modes[random.nextInt (4)], 0);
                    break;
                }
                default:
                    m = juce::MidiMessage::controllerEvent (channel, random.nextInt (3) == 0 ? random.nextInt (128) : 1 + random.nextInt (2),
                                                            random.nextInt (128));
                    break;
            }

            events.push_back ({ at, m });
        }

        std::stable_sort (events.begin(), events.end(), [] (auto& a, auto& b) { return a.first < b.first; });
        return events;
    }

    // Moves a few parameters between calls: to either end of their range exactly or anywhere
    // in it, envelope 1 or 2 off or on, the random LFO with pulse widths at or near 0.
    void moveParametersWidely (MorvellaAudioProcessor& p, juce::Random& random)
    {
        auto& parameters = p.getParameters();

        for (int k = 0; k < 3; ++k)
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            const auto r = random.nextInt (4);
            const auto value = r == 0 ? 0.0f : r == 1 ? 1.0f : random.nextFloat();

            // "Voicing | MPE" changes what the synthesiser hands the voice (each note's own
            // channel's bend, pressure and timbre, by calls only the shipped voice takes), not
            // the voice; the reference's synthesiser plays without it, so the switch stays off
            // here (its own tests cover it). The draw is made all the same, so the runs stay as they were.
            if (parameter != p.appendedVoicingParameters.mpe)
                parameter->setValueNotifyingHost (value);
        }

        *p.outputParameters.gain = 0.0f;

        switch (random.nextInt (6))
        {
            case 0:
                *p.envelope1Parameters.power = ! p.envelope1Parameters.power->get();
                break;
            case 1:
            {
                static constexpr float widths[] = { 0.0f, 1.0e-6f, 1.0e-4f, 0.001f, 0.003f, 0.01f };
                *p.lfoParameters.waveform = 5; // "Random"
                *p.lfoParameters.pulsewidth = widths[random.nextInt (6)];
                break;
            }
            case 2:
            {
                static constexpr int numbers[] = { 0, 1, 2, 64, 66, 67, 121, 127 };
                *p.controller1Parameters.ccNumber = numbers[random.nextInt (8)];
                *p.controller2Parameters.ccNumber = numbers[random.nextInt (8)];
                break;
            }
            case 3:
                // An envelope 2 switched off keeps its last output until it is on and advances again.
                *p.envelope2Parameters.power = ! p.envelope2Parameters.power->get();
                break;
            default:
                break;
        }
    }

    float randomTempo (juce::Random& random)
    {
        static constexpr float tempos[] = { 20.0f, 60.0f, 87.5f, 120.0f, 133.33f, 174.0f, 240.0f, 400.0f,
                                            std::numeric_limits<float>::quiet_NaN() };
        return random.nextInt (3) == 0 ? 30.0f + 270.0f * random.nextFloat() : tempos[random.nextInt (9)];
    }

    // Everything the voice can meet, through both voices: any tempo and tempo changes between
    // calls, envelopes 1 and 2 switched off and on, host rates from 16 kHz (where the voice rate lies
    // below twice the filter's 20 kHz ceiling) with a second prepare at another rate between
    // notes, the whole of MIDI, parameters at their range ends, calls of changing length.
    // Returns the number of samples that sounded.
    long compareWideRun (int seed)
    {
        static constexpr double rates[] = { 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
        static constexpr int calls[] = { 1, 2, 31, 32, 127, 128, 129, 300, 512, 1000 };

        juce::Random random (seed * 104729 + 17);
        const auto flavour = (Flavour) (seed % 3);
        const auto firstRate = rates[random.nextInt (3)]; // the low rates first
        const auto secondRate = rates[random.nextInt (9)];

        TempoGuard tempoGuard;
        engine::hostTempo.store (randomTempo (random));

        VoicePair pair (firstRate, [&] (MorvellaAudioProcessor& p)
        {
            randomisePatch (p, random, flavour);
            *p.envelope1Parameters.power = random.nextInt (4) != 0;
        }, seed);

        // The engine from a generator of its own, so that the other draws stay as they were:
        // either one at the start, and now and then the other one between calls, in any stage
        // of a note.
        juce::Random engineDraws (seed * 31 + 5);
        *pair.processor.appendedVoicingParameters.engine = engineDraws.nextInt (2);

        const auto length = 40000;
        const auto events = wideMidi (random, length, length / 200);
        const auto where = "wide run, seed " + std::to_string (seed);
        size_t next = 0;
        auto prepared = false;

        for (int start = 0; start < length;)
        {
            const auto n = std::min (calls[random.nextInt (10)], length - start);
            Events inCall;

            for (; next < events.size() && events[next].first < start + n; ++next)
                inCall.push_back ({ events[next].first - start, events[next].second });

            if (! pair.render (n, inCall, where + ", rate " + std::to_string ((int) (prepared ? secondRate : firstRate))))
                return pair.audible;

            start += n;

            if (random.nextInt (8) == 0)
                moveParametersWidely (pair.processor, random);

            if (random.nextInt (10) == 0)
                engine::hostTempo.store (randomTempo (random));

            if (engineDraws.nextInt (25) == 0)
            {
                auto* engine = pair.processor.appendedVoicingParameters.engine;
                *engine = 1 - engine->getIndex();
            }

            // Halfway the host prepares again at another rate: a new voice in both.
            if (! prepared && start >= length / 2)
            {
                pair.prepare (secondRate, seed + 1);
                prepared = true;
            }
        }

        return pair.audible;
    }

    // More seeds for a long run: MORVELLA_REFERENCE_SEEDS (the sanitizer stage sets it).
    int wideRunSeeds()
    {
        if (const auto* v = std::getenv ("MORVELLA_REFERENCE_SEEDS"))
            return std::max (1, std::atoi (v));

        return 12;
    }
}

TEST (Voice, MatchesThePlainReferenceEverywhereTheVoiceCanGo)
{
    long audible = 0;

    for (int seed = 1; seed <= wideRunSeeds(); ++seed)
        audible += compareWideRun (seed);

    EXPECT_GT (audible, 10000);
}

// Envelope 2 switched off in the middle of a note rests idle but keeps its last output, which
// the first sample after it is switched on again still uses; in calls of one sample (one sample
// at a time) and of longer ones (the staged rendering).
TEST (Voice, MatchesThePlainReferenceWithEnvelope2SwitchedOffAndOnInANote)
{
    for (const int call : { 1, 64, 300 })
    {
        VoicePair pair (48000.0, [] (MorvellaAudioProcessor& p)
        {
            *p.envelope2Parameters.power = true;
            *p.envelope2Parameters.decay = 20.0f;
            *p.envelope2Parameters.sustain = 0.6f;
            *p.envelope2Parameters.oscillatorsTranspose = 12.0f;
            *p.envelope2Parameters.filterCutoff = 40.0f;
        }, 1);
        const auto where = "envelope 2 off and on, calls of " + std::to_string (call);

        auto renderCalls = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
                if (! pair.render (call, where))
                    return false;
            return true;
        };

        pair.send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), where);
        ASSERT_TRUE (renderCalls (3000 / call));
        *pair.processor.envelope2Parameters.power = false;
        ASSERT_TRUE (renderCalls (600 / call));
        *pair.processor.envelope2Parameters.power = true;
        ASSERT_TRUE (renderCalls (3000 / call));
        EXPECT_GT (pair.audible, 5000);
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
            for (const int engine : { 0, 1 })
                compareReleaseEnd (flavour, k, engine);
}
