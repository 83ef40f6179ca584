#include "EngineTestSupport.h"
#include "engine/blocks/Waveforms.h"
#include "engine/blocks/FilterStage.h"

using enginetest::VoiceRig;
using enginetest::measureFrequency;

namespace
{
    // Padé approximation of e^x, a ratio of two fourth-degree polynomials. It is close to exact
    // near 0 and falls short as x grows: for 48 semitones x is 2.7726 and the result is about
    // 15.992, not 16. Expected pitches use it in place of std::exp because the tests hold the
    // voice to this approximation, tuning error included.
    double fastExp (double x)
    {
        return (1680 + 840 * x + 180 * x * x + 20 * x * x * x + x * x * x * x)
             / (1680 - 840 * x + 180 * x * x - 20 * x * x * x + x * x * x * x);
    }

    // Oscillator 1 alone, unfiltered, as a plain waveform.
    void plainOscillator (MorvellaAudioProcessor& p, int waveform = 0)
    {
        *p.filterParameters.power = false;
        *p.oscillator1Parameters.waveform = waveform;
        *p.oscillator1Parameters.level = 1.0f;
        *p.envelope1Parameters.sensitivity = 0.0f;
    }

    // Plays and ends one note, so that the next note starts with no velocity offset.
    void prime (VoiceRig& rig)
    {
        rig.noteOn (30);
        rig.render (64);
        rig.noteOff (30);
        rig.render (64);
        // A fatal assertion leaves only this helper, so the calling test still runs on after a
        // failure here. The voice has to be idle, or the next note would take over a sounding
        // voice instead of starting from rest.
        ASSERT_FALSE (rig.voice().isVoiceActive());
    }

    // Largest absolute sample in the half-open range [from, to). The end is cut to the buffer's
    // size, and an empty range gives 0, so a silence check also needs a buffer that is not empty.
    float peak (const std::vector<float>& x, size_t from, size_t to)
    {
        float m = 0;
        for (auto i = from; i < to && i < x.size(); ++i)
            m = std::max (m, std::abs (x[i]));
        return m;
    }
}

//==============================================================================
TEST (Voice, PitchBendRule)
{
    // The wheel is centred on 8192 and divided by 8192, so the top position 16383 gives 8191/8192
    // and a bend of 2 stops at 1.999755859375, while position 0 reaches the full amount. Upward
    // bends scale "PB +": 12288 is half way up, so 64 gives 32.
    struct Case { int wheel; float pbPlus, pbMinus; float expected; };
    const Case cases[] = {
        { 16383, 2.0f, -2.0f, 1.999755859375f },
        { 0, 2.0f, -2.0f, -2.0f },
        { 8192, 2.0f, -2.0f, 0.0f },
        { 0, 2.0f, 12.0f, 12.0f },   // the sign of a downward bend comes from "PB -"
        { 12288, 64.0f, -2.0f, 32.0f },
    };

    for (auto c : cases)
    {
        VoiceRig rig ([c] (MorvellaAudioProcessor& p) { *p.pitchwheelParameters.pbPlus = c.pbPlus;
                                                       *p.pitchwheelParameters.pbMinus = c.pbMinus; });
        rig.send (juce::MidiMessage::pitchWheel (1, c.wheel));
        rig.noteOn (60); // takes the channel's wheel position
        EXPECT_FLOAT_EQ (rig.voice().getPitchBend(), c.expected) << c.wheel;
        // The same rule has to hold while the note sounds: the centre gives exactly 0, and moving
        // back gives the same bend that the note started with.
        rig.send (juce::MidiMessage::pitchWheel (1, 8192));
        EXPECT_EQ (rig.voice().getPitchBend(), 0.0f);
        rig.send (juce::MidiMessage::pitchWheel (1, c.wheel));
        EXPECT_FLOAT_EQ (rig.voice().getPitchBend(), c.expected) << c.wheel;
    }
}

TEST (Voice, ControllerAndPressureAmounts)
{
    // Both controllers listen to the same CC number, so a single message has to update the two
    // amounts.
    VoiceRig rig ([] (MorvellaAudioProcessor& p) { *p.controller1Parameters.ccNumber = 7;
                                                   *p.controller2Parameters.ccNumber = 7; });
    rig.noteOn (60);
    rig.send (juce::MidiMessage::controllerEvent (1, 7, 127));
    // Controller values are divided by 128, not 127, so the highest value gives 127/128 =
    // 0.9921875 and never quite 1. Pressure follows the same scale: 64/128 = 0.5.
    EXPECT_EQ (rig.voice().getController1Amount(), 0.9921875f);
    EXPECT_EQ (rig.voice().getController2Amount(), 0.9921875f);

    rig.send (juce::MidiMessage::controllerEvent (1, 8, 0)); // matches neither
    EXPECT_EQ (rig.voice().getController1Amount(), 0.9921875f);

    rig.send (juce::MidiMessage::channelPressureChange (1, 64));
    EXPECT_EQ (rig.voice().getPressureAmount(), 0.5f);
}

TEST (Voice, GlideModes)
{
    {
        VoiceRig rig ([] (MorvellaAudioProcessor& p) { *p.glideParameters.time = 100.0f; });
        rig.noteOn (60);
        EXPECT_EQ (rig.voice().getGlideTime(), 0.0f); // the voice's first note never glides
        rig.noteOff (60);
        // The glide mode is left at its default here. The second note glides although the first
        // key is already up, which is what sets this case apart from mode 1 below.
        rig.noteOn (62);
        EXPECT_FLOAT_EQ (rig.voice().getGlideTime(), 100.0f);
    }
    {
        // In mode 1 a note glides only if another key is down at that moment. The first note and
        // the 64 played after all keys are up therefore start at their own pitch.
        VoiceRig rig ([] (MorvellaAudioProcessor& p) { *p.glideParameters.time = 100.0f; *p.glideParameters.mode = 1; });
        rig.noteOn (60);
        EXPECT_EQ (rig.voice().getGlideTime(), 0.0f);
        rig.noteOn (62); // another key held
        EXPECT_FLOAT_EQ (rig.voice().getGlideTime(), 100.0f);
        rig.noteOff (62); // back to 60, the released key still counts
        EXPECT_EQ (rig.voice().getCurrentlyPlayingNote(), 60);
        EXPECT_FLOAT_EQ (rig.voice().getGlideTime(), 100.0f);
        rig.noteOff (60);
        rig.noteOn (64);
        EXPECT_EQ (rig.voice().getGlideTime(), 0.0f);
    }
    {
        // The second note would glide with a longer time, but 0.03 ms is too short to be used and
        // the voice reports no glide at all.
        VoiceRig rig ([] (MorvellaAudioProcessor& p) { *p.glideParameters.time = 0.03f; });
        rig.noteOn (60);
        rig.noteOn (62);
        EXPECT_EQ (rig.voice().getGlideTime(), 0.0f);
    }
}

TEST (Voice, LegatoHoldsTheEnvelopesUntilAllKeysAreReleased)
{
    VoiceRig rig ([] (MorvellaAudioProcessor& p) { *p.voicingParameters.legato = true;
                                                   *p.envelope1Parameters.attack = 100.0f; });
    rig.noteOn (60);
    // At the voice's 96 kHz these 4800 samples are 50 ms, about half of the 100 ms attack. The
    // envelope is still rising, so a restart from 0 would show as a drop on the very next sample.
    rig.render (4800);
    const auto before = rig.voice().getEnvelope1().getOutput();
    rig.noteOn (64);
    rig.render (1);
    EXPECT_EQ (rig.voice().getCurrentlyPlayingNote(), 64);
    EXPECT_GT (rig.voice().getEnvelope1().getOutput(), before); // no new attack from 0

    rig.noteOff (64);
    rig.noteOff (60);
    // Leaves time for the release after the last key is up. Only then may the next note start a
    // new attack, whose first sample is still close to 0.
    rig.render (20000);
    rig.noteOn (67);
    rig.render (1);
    EXPECT_EQ (rig.voice().getEnvelope1().getState(), AdsrEnvelope::attackState);
    EXPECT_LT (rig.voice().getEnvelope1().getOutput(), 0.01f);
}

TEST (Voice, WithoutLegatoANewNoteJumpsToFullLevel)
{
    // Sustain 0.5 and a slow decay keep the possible outcomes apart. After 100 samples of a 100 ms
    // attack the level is still low, so reading 1 straight after the second note can only come
    // from a jump to full level, not from the running attack or the sustain.
    VoiceRig rig ([] (MorvellaAudioProcessor& p) { *p.envelope1Parameters.attack = 100.0f;
                                                   *p.envelope1Parameters.sustain = 0.5f;
                                                   *p.envelope1Parameters.decay = 100.0f; });
    rig.noteOn (60);
    rig.render (100);
    rig.noteOn (64);
    rig.render (1);
    EXPECT_GE (rig.voice().getEnvelope1().getOutput(), 1.0f);
}

//==============================================================================
TEST (Voice, PitchAndTransposeLimits)
{
    // envelope2Transpose and controllerTranspose: Envelope 2 (held at 1) and Controller 1 (CC 1
    // at 127, 127/128) add to the oscillators' transpose as well.
    struct Case { int oscillator; int octave; float transpose, velocityTranspose, voicing; int wheel; double semitones;
                  float envelope2Transpose, controllerTranspose; };
    // The limit covers only the sum of the oscillator's transpose and its modulation: 12 + 24 = 36
    // becomes 24 on oscillator 1 but stays 36 on the others. In the sixth case 12 + 24 + 24 + 23.8
    // = 83.8 is cut to 64. Octave, voicing transpose and bend are added outside the limit, which
    // is how oscillator 1 gets to about 50 semitones.
    const Case cases[] = {
        { 1, 0, 0, 0, 0, 8192, 0 },
        { 1, 0, 12, 24, 0, 8192, 24 },   // oscillator 1 is limited to ±24
        { 2, 0, 12, 24, 0, 8192, 36 },   // oscillators 2 and 3 to ±64
        { 3, 0, 12, 24, 0, 8192, 36 },
        { 2, 0, 12, 24, 0, 8192, 60, 24 },
        { 3, 0, 12, 24, 0, 8192, 64, 24, 24 },
        { 1, 2, 12, 0, 12, 16383, 24 + 12 + 12 + 1.999755859375 },
        { 1, -2, -12, 0, 0, 0, -24 - 12 - 2 },
    };

    for (auto c : cases)
    {
        VoiceRig rig ([c] (MorvellaAudioProcessor& p)
        {
            plainOscillator (p);
            *p.oscillator1Parameters.power = c.oscillator == 1;
            *p.oscillator2Parameters.power = c.oscillator == 2;
            *p.oscillator3Parameters.power = c.oscillator == 3;
            *p.oscillator2Parameters.waveform = 0;
            *p.oscillator3Parameters.waveform = 0;
            *p.oscillator2Parameters.level = 1.0f;
            *p.oscillator3Parameters.level = 1.0f;
            *p.oscillator1Parameters.octave = c.octave;
            *p.oscillator1Parameters.transpose = c.transpose;
            *p.oscillator2Parameters.transpose = c.transpose;
            *p.oscillator3Parameters.transpose = c.transpose;
            *p.voicingParameters.transpose = c.voicing;
            *p.velocityParameters.power = c.velocityTranspose > 0;
            *p.velocityParameters.oscillatorsTranspose = c.velocityTranspose;
            *p.envelope2Parameters.power = c.envelope2Transpose > 0;
            *p.envelope2Parameters.oscillatorsTranspose = c.envelope2Transpose;
            *p.controller1Parameters.power = c.controllerTranspose > 0;
            *p.controller1Parameters.ccNumber = 1;
            *p.controller1Parameters.oscillatorsTranspose = c.controllerTranspose;
        });
        // Sent for each case, but it changes the pitch only where Controller 1 is switched on. It
        // comes before the note, so the note must pick up the controller value that is already
        // set.
        rig.send (juce::MidiMessage::controllerEvent (1, 1, 127));
        rig.send (juce::MidiMessage::pitchWheel (1, c.wheel));
        rig.noteOn (69);
        const auto out = rig.render (48000);
        // Note 69 is 440 Hz. Multiplying semitones by ln 2 / 12 turns them into the exponent, so
        // 12 semitones give e^0.693, about 2. The cast to float repeats the rounding of a float
        // semitone sum.
        const auto expected = 440.0 * fastExp ((float) c.semitones * 0.69314718056 / 12.0);
        EXPECT_NEAR (measureFrequency (out, rig.voiceRate(), 1000) / expected, 1.0, 2e-4)
            << "oscillator " << c.oscillator << ", " << c.semitones << " semitones";
    }
}

TEST (Voice, FiftySemitonesComeOutSlightlyFlat)
{
    // Octave +2, transpose +12, voicing +12 and a bend of +2 from note 57.
    VoiceRig rig ([] (MorvellaAudioProcessor& p) { plainOscillator (p);
                                                   *p.oscillator1Parameters.octave = 2;
                                                   *p.oscillator1Parameters.transpose = 12.0f;
                                                   *p.voicingParameters.transpose = 12.0f;
                                                   *p.pitchwheelParameters.pbPlus = 2.0f; });
    rig.send (juce::MidiMessage::pitchWheel (1, 16383));
    rig.noteOn (45);
    // Compared with the exact power of two this time, not with fastExp, so the approximation's own
    // error shows. Note 45 is 110 Hz and 50 semitones above it is about 1975.5 Hz; 0.07 % low is
    // roughly 1.4 Hz.
    const auto measured = measureFrequency (rig.render (48000), rig.voiceRate(), 1000);
    const auto exact = 110.0 * std::pow (2.0, (48 + 1.999755859375) / 12.0);
    EXPECT_NEAR (measured / exact - 1.0, -0.0007, 0.0002);
}

TEST (Voice, RingModulationMultipliesWithItsPartner)
{
    // Only full shape with the partner switched on gives the pure product. With shape 0, or with
    // the partner off, the plain sine has to come through and reach nearly -1. The partner's level
    // of 0 keeps it out of the mix but must not weaken its effect as a modulator.
    struct Case { float shape; bool partnerOn; bool rectified; };
    for (auto c : { Case { 1.0f, true, true }, Case { 0.0f, true, false }, Case { 1.0f, false, false } })
    {
        VoiceRig rig ([c] (MorvellaAudioProcessor& p)
        {
            plainOscillator (p, 3);                        // oscillator 1: square, silent
            *p.oscillator1Parameters.power = c.partnerOn;
            *p.oscillator1Parameters.level = 0.0f;
            *p.oscillator2Parameters.power = true;
            *p.oscillator2Parameters.waveform = 0;
            *p.oscillator2Parameters.level = 1.0f;
            *p.oscillator2Parameters.waveshaper = 6;        // "1 : RM"
            *p.oscillator2Parameters.shape = c.shape;
        });
        rig.noteOn (69);
        const auto out = rig.render (9600);
        // The first 1000 samples are skipped so that the start of the note does not count.
        const auto lowest = *std::min_element (out.begin() + 1000, out.end());
        // A sine times the square of the same phase is a rectified sine.
        if (c.rectified)
            EXPECT_GE (lowest, -1e-3f);
        else
            EXPECT_LT (lowest, -0.9f);
    }
}

TEST (Voice, PhaseModulationNeedsItsPartnerSwitchedOn)
{
    // Each call builds a fresh rig, so two renders can differ only through the arguments and whole
    // buffers can be compared for exact equality. Oscillator 2 has level 0 and can reach the
    // output only as a modulator; its 7 semitones of transpose keep its phase from simply
    // following oscillator 1.
    auto renderWith = [] (int shaper, bool partnerOn)
    {
        VoiceRig rig ([=] (MorvellaAudioProcessor& p)
        {
            plainOscillator (p);
            *p.oscillator1Parameters.waveshaper = shaper;
            *p.oscillator1Parameters.shape = 0.7f;
            *p.oscillator2Parameters.power = partnerOn;
            *p.oscillator2Parameters.level = 0.0f;
            *p.oscillator2Parameters.transpose = 7.0f;
        });
        rig.noteOn (69);
        return rig.render (4800);
    };

    EXPECT_EQ (renderWith (4, false), renderWith (0, false)); // "2 : PM" without oscillator 2
    EXPECT_NE (renderWith (4, true), renderWith (0, true));
}

TEST (Voice, EnvelopeOnePowerOffEndsTheNoteSilently)
{
    VoiceRig rig ([] (MorvellaAudioProcessor& p) { *p.envelope1Parameters.power = false; });
    rig.noteOn (60);
    EXPECT_TRUE (rig.voice().isVoiceActive());
    // The note does start, but the voice gives itself up while rendering: the block is pure
    // silence and the phase increment is back at 0.
    const auto out = rig.render (512);
    EXPECT_EQ (peak (out, 0, out.size()), 0.0f);
    EXPECT_FALSE (rig.voice().isVoiceActive());
    EXPECT_EQ (rig.voice().getNoteAngleDelta(), 0.0f);
}

TEST (Voice, AmplitudeFollowsTheEnvelopeAfterItsAdvances)
{
    // Square wave, filter off: |sample| is the amplitude gain. Attack 0 reaches the sustain
    // level on the third advance, so the fourth sample is the first at full level.
    VoiceRig rig ([] (MorvellaAudioProcessor& p) { plainOscillator (p, 3); });
    // Without this earlier note a velocity offset would change the level, and the exact comparison
    // with 1 below would not hold.
    prime (rig);
    rig.noteOn (60);
    const auto out = rig.render (8);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[2], 0.0f);
    EXPECT_EQ (std::abs (out[3]), 1.0f);
}

TEST (Voice, PercentSumsScaleByOneHundredth)
{
    // Aftertouch "Envelopes Level" 100 at pressure 64 (0.5) adds 0.5 to Envelope 1's level 0.25.
    VoiceRig rig ([] (MorvellaAudioProcessor& p)
    {
        plainOscillator (p, 3);
        *p.envelope1Parameters.level = 0.25f;
        *p.aftertouchParameters.power = true;
        *p.aftertouchParameters.envelopesLevel = 100.0f;
    });
    prime (rig);
    rig.noteOn (60);
    rig.send (juce::MidiMessage::channelPressureChange (1, 64)); // reaches a playing voice only
    const auto out = rig.render (100);
    // 100 * 0.5 / 100 = 0.5 from the pressure plus 0.25 from the envelope's level. The square wave
    // has magnitude 1, so the sample shows this gain directly.
    EXPECT_FLOAT_EQ (std::abs (out[50]), 0.75f);

    // Full pressure: 0.25 + 0.9921875 is limited to 1.
    rig.send (juce::MidiMessage::channelPressureChange (1, 127));
    EXPECT_FLOAT_EQ (std::abs (rig.render (10)[5]), 1.0f);
}

TEST (Voice, CutoffModulationIsScaledToTheCutoffRange)
{
    // Velocity "Filter Cutoff" 30 at full velocity moves the cutoff 35.87682 semitones up from
    // 20 Hz; a 440 Hz sine at 0.25 (unity gain through the drive stage) measures the result.
    VoiceRig rig ([] (MorvellaAudioProcessor& p)
    {
        plainOscillator (p);
        *p.filterParameters.power = true;
        *p.filterParameters.type = 1;
        *p.filterParameters.cutoff = 20.0f;
        *p.filterParameters.keyfollow = false;
        *p.oscillator1Parameters.level = 0.25f;
        *p.velocityParameters.power = true;
        *p.velocityParameters.filterCutoff = 30.0f;
    });
    prime (rig);
    rig.noteOn (69, 127);
    const auto out = rig.render (48000);

    // Turns 20 Hz into a note number, about 15.49, because modulation is added in semitones. 30 *
    // 1.195894 = 35.88 more gives a cutoff near 159 Hz. Key follow is off, so the played note does
    // not shift it.
    const auto note = 12.0f * std::log2 (20.0f / 440.0f) + 69.0f;
    const auto cutoff = 440.0 * fastExp (((double) note + 30.0 * 1.195894 - 69.0) * 0.69314718056 / 12.0);
    // Ratio of signal to cutoff frequency, about 2.77, with the tangents that the bilinear
    // transform brings in. The next line is the gain of a second-order Butterworth low-pass: 0.25
    // / sqrt(1 + 2.77^4) is about 0.032. The peak is taken from the second half only, after the
    // filter has settled.
    const auto w = std::tan (M_PI * 440.0 / rig.voiceRate()) / std::tan (M_PI * cutoff / rig.voiceRate());
    const auto expected = 0.25 / std::sqrt (1.0 + std::pow (w, 4));
    EXPECT_NEAR (peak (out, 24000, 48000) / expected, 1.0, 0.01);
}

TEST (Voice, ShapeChangesGlideOver972Samples)
{
    // The ramp is counted in samples, not in time, so the same 972 have to be enough at both host
    // rates.
    for (double hostRate : { 22050.0, 48000.0 })
    {
        VoiceRig rig ([] (MorvellaAudioProcessor& p) { plainOscillator (p, 3);
                                                       *p.oscillator1Parameters.waveshaper = 3; // "Pulsewidth"
                                                       *p.oscillator1Parameters.shape = 0.5f; },
                      hostRate);
        rig.noteOn (60);
        rig.render (100);
        *rig.processor.oscillator1Parameters.shape = 0.1f;
        // Calls of 64 samples: the shape ramp is never cut short.
        rig.render (971, 64);
        // This is the 972nd sample after the change, the last one of the ramp.
        EXPECT_NE (rig.render (1)[0], 0.0f);
        // The ramp is done: the pulse width is now 0.1 of the cycle.
        const auto out = rig.render ((int) rig.voiceRate());
        // A square wave is positive for exactly its pulse width, so the share of positive samples
        // over one second measures the width whatever the level is.
        const auto positive = std::count_if (out.begin(), out.end(), [] (float s) { return s > 0.0f; });
        EXPECT_NEAR ((double) positive / out.size(), 0.1, 0.005) << hostRate;
    }
}

TEST (Voice, GlideConvergesWithinTheGlideTime)
{
    VoiceRig rig ([] (MorvellaAudioProcessor& p) { plainOscillator (p); *p.glideParameters.time = 100.0f; });
    rig.noteOn (60);
    rig.render (9600);
    rig.noteOn (72);
    const auto out = rig.render (19200);
    const auto rate = rig.voiceRate();
    // Note 60 is 9 semitones below 440 Hz, about 261.6 Hz, and the factor 2 makes it note 72,
    // about 523.3 Hz.
    const auto f72 = 2.0 * 440.0 * std::pow (2.0, -9 / 12.0);
    // Just after the start the pitch is still near the old note, after 100 ms within 0.19 %
    // of the octave's distance.
    const auto early = measureFrequency ({ out.begin(), out.begin() + 960 }, rate);
    EXPECT_LT (early, 0.75 * f72);
    const auto late = measureFrequency ({ out.begin() + 9600, out.end() }, rate);
    // The glide covers one octave, which is half of f72. A rest of 0.19 % of that distance is
    // therefore 0.095 % of f72, hence the factor 0.5.
    EXPECT_NEAR (late / f72, 1.0, 0.0019 * 0.5);
}
