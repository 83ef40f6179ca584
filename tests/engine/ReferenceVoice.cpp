#include "ReferenceVoice.h"
#include "ReferenceBlocks.h"
#include "engine/blocks/NoteValues.h"
#include "engine/Sound.h"
#include "engine/blocks/Waveforms.h"

#include <cmath>

// One value for all voices: a new random step drawn by one voice's LFO is read by the others as
// well.
float ReferenceVoice::lfoRandomValue = 0.0f;

namespace
{
    constexpr float twoPi = 6.2831855f;

    // v < lo ? lo : (v > hi ? hi : v), with a NaN taking the lower limit's side as the
    // engine's limits do.
    float limit (float v, float lo, float hi)
    {
        const auto upper = hi < v ? hi : v;
        return lo > upper ? lo : upper;
    }

    bool on (juce::AudioParameterBool* b) { return b->get(); }
    int index (juce::AudioParameterChoice* c) { return c->getIndex(); }

    // The cutoff is smoothed as a note number, so its ramp is even in pitch and modulation in
    // semitones can simply be added. 440 Hz gives 69 and 880 Hz gives 81.
    float cutoffNoteNumber (float hz) { return 12.0f * std::log2 (hz / 440.0f) + 69.0f; }

    // Milliseconds to seconds, held between 0 and 50 s: 250 ms gives 0.25, and anything above
    // 50000 ms gives 50.
    float envelopeSeconds (float ms) { return limit ((float) (ms * 0.001), 0.0f, 50.0f); }
}

ReferenceVoice::ReferenceVoice (MorvellaAudioProcessor& processor, const EngineSynthesiser& synthesiser)
    : p (processor), synth (synthesiser)
{
    // Every smoother starts at its parameter's present value, so the first block does not ramp up
    // from zero.
    transpose1.setCurrentAndTargetValue (p.oscillator1Parameters.transpose->get());
    transpose2.setCurrentAndTargetValue (p.oscillator2Parameters.transpose->get());
    transpose3.setCurrentAndTargetValue (p.oscillator3Parameters.transpose->get());
    phase1.setCurrentAndTargetValue (p.oscillator1Parameters.phase->get());
    phase2.setCurrentAndTargetValue (p.oscillator2Parameters.phase->get());
    phase3.setCurrentAndTargetValue (p.oscillator3Parameters.phase->get());
    shape1.setCurrentAndTargetValue (p.oscillator1Parameters.shape->get());
    shape2.setCurrentAndTargetValue (p.oscillator2Parameters.shape->get());
    level1.setCurrentAndTargetValue (p.oscillator1Parameters.level->get());
    level2.setCurrentAndTargetValue (p.oscillator2Parameters.level->get());
    level3.setCurrentAndTargetValue (p.oscillator3Parameters.level->get());
    level4.setCurrentAndTargetValue (p.oscillator4Parameters.level->get());
    cutoff.setCurrentAndTargetValue (cutoffNoteNumber (p.filterParameters.cutoff->get()));
    resonance.setCurrentAndTargetValue (p.filterParameters.resonance->get());
    drive.setCurrentAndTargetValue (p.filterParameters.drive->get());
    mix.setCurrentAndTargetValue (p.filterParameters.mix->get());
    envelopeLevel1.setCurrentAndTargetValue (p.envelope1Parameters.level->get());
    envelopeLevel2.setCurrentAndTargetValue (p.envelope2Parameters.level->get());
    lfoPulseWidth.setCurrentAndTargetValue (p.lfoParameters.pulsewidth->get());
    lfoFrequency.setCurrentAndTargetValue (p.lfoParameters.frequency->get());
    lfoLevel.setCurrentAndTargetValue (p.lfoParameters.level->get());

    // 972 steps at every rate.
    shape1.reset (44100.0, 0.02205);
    shape2.reset (44100.0, 0.02205);
}

bool ReferenceVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<Sound*> (sound) != nullptr;
}

//==============================================================================
void ReferenceVoice::setPitchBend (int w)
{
    // The factor is 1/8192, so the wheel's centre 8192 gives 0, its lowest position 0 gives -1 and
    // its highest 16383 gives just under 1.
    const auto b = (float) ((w - 8192) * 0.0001220703125);

    // The lower half multiplies by the size of b, not by b itself, so pbMinus supplies the sign of
    // the bend: at wheel position 0 the bend is exactly pbMinus.
    if (b >= 0.0f)
        pitchBend = p.pitchwheelParameters.pbPlus->get() * b;
    else
        pitchBend = p.pitchwheelParameters.pbMinus->get() * std::abs (b);
}

void ReferenceVoice::setGlideTimeFromParameter()
{
    const auto t = p.glideParameters.time->get();
    // Times below 0.05 ms count as no glide. runOscillator tests for a time above 0, so a 0 here
    // makes the pitch jump straight to its target.
    glideTime = (t > 0.0f && t < 0.05f) ? 0.0f : t;
}

void ReferenceVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int currentPitchWheelPosition)
{
    if (dynamic_cast<Sound*> (sound) == nullptr)
        return;

    int channel = 1;
    while (channel < 16 && ! isPlayingChannel (channel))
        ++channel;

    const auto currentControllerNumber = synth.currentControllerNumber[(size_t) (channel - 1)];
    const auto currentControllerValue = synth.currentControllerValue[(size_t) (channel - 1)];
    const auto numberOfPressedKeys = synth.numberOfPressedKeys;

    // A tuning's own frequency and pitch for the key; otherwise the equal-tempered one.
    const auto* table = synth.getTuningTable();
    const auto f = table != nullptr ? (float) table->frequency[(size_t) midiNoteNumber]
                                    : (float) (440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0));
    noteAngleDelta = f / (float) getSampleRate() * twoPi;
    noteNumber = table != nullptr ? table->pitch[(size_t) midiNoteNumber] : (float) midiNoteNumber;

    const auto s1 = p.envelope1Parameters.sensitivity->get();
    velocityFactor1 = s1 * velocity + (1.0f - s1);
    velocityOffset1 = velocityFactor1 - releasedVelocityFactor1;
    const auto s2 = p.envelope2Parameters.sensitivity->get();
    velocityFactor2 = s2 * velocity + (1.0f - s2);
    velocityOffset2 = velocityFactor2 - releasedVelocityFactor2;

    noteVelocity = velocity;
    setPitchBend (currentPitchWheelPosition);

    const auto d = (float) currentControllerValue * 0.0078125f;
    controller1Amount = currentControllerNumber == p.controller1Parameters.ccNumber->get() ? d : 0.0f;
    controller2Amount = currentControllerNumber == p.controller2Parameters.ccNumber->get() ? d : 0.0f;

    if (p.glideParameters.mode->getCurrentChoiceName() == "Always")
    {
        if (! glideArmed)
            glideArmed = true;
        else
            setGlideTimeFromParameter();
    }
    else
    {
        if (numberOfPressedKeys < 2)
            glideTime = 0.0f;
        else
            setGlideTimeFromParameter();
    }

    if (on (p.voicingParameters.legato))
    {
        if (gateHeld)
            return;

        withEnvelope (1, [] (auto& e) { e.noteOn(); });
        withEnvelope (2, [] (auto& e) { e.noteOn(); });
        gateHeld = true;
    }
    else
    {
        withEnvelope (1, [] (auto& e) { e.noteOn(); });
        withEnvelope (2, [] (auto& e) { e.noteOn(); });
    }

    noteStarted = true;
    fadeInProgress = 0.0f;
}

void ReferenceVoice::stopNote (float, bool allowTailOff)
{
    releasedVelocityFactor1 = velocityFactor1;
    releasedVelocityFactor2 = velocityFactor2;

    if (allowTailOff)
    {
        withEnvelope (1, [] (auto& e) { e.noteOff(); });
        withEnvelope (2, [] (auto& e) { e.noteOff(); });
        gateHeld = false;
    }
    else
    {
        if (! on (p.voicingParameters.legato))
        {
            withEnvelope (1, [] (auto& e) { if (e.isBeforeRelease()) e.noteOff(); });
            withEnvelope (2, [] (auto& e) { if (e.isBeforeRelease()) e.noteOff(); });
        }

        clearCurrentNote();
    }

    noteStarted = false;
}

void ReferenceVoice::pitchWheelMoved (int newPitchWheelValue)
{
    setPitchBend (newPitchWheelValue);
}

void ReferenceVoice::controllerMoved (int n, int v)
{
    const auto d = (float) v * 0.0078125f;

    // Two separate tests, so both controllers follow when they are set to the same number.
    if (n == p.controller1Parameters.ccNumber->get())
        controller1Amount = d;

    if (n == p.controller2Parameters.ccNumber->get())
        controller2Amount = d;
}

void ReferenceVoice::channelPressureChanged (int newChannelPressureValue)
{
    pressureAmount = (float) newChannelPressureValue * 0.0078125f;
}

//==============================================================================
void ReferenceVoice::addFirstSet (DestinationsP& d, float value)
{
    // An amount of 0 is skipped rather than multiplied, because 0 times an infinite value would
    // put a NaN in the sum. Transpose is summed in semitones, while shape and LFO level are summed
    // in percent and divided by 100 where they are taken.
    if (d.oscillatorsTranspose->get() != 0.0f)
    {
        const auto add = d.oscillatorsTranspose->get() * value;
        if (on (d.oscillator1Transpose)) transposeSum1 += add;
        if (on (d.oscillator2Transpose)) transposeSum2 += add;
        if (on (d.oscillator3Transpose)) transposeSum3 += add;
    }

    if (d.oscillatorsShape->get() != 0.0f)
    {
        const auto add = d.oscillatorsShape->get() * value;
        if (on (d.oscillator1Shape)) shapeSum1 += add;
        if (on (d.oscillator2Shape)) shapeSum2 += add;
    }

    if (d.filterCutoff->get() != 0.0f)
        cutoffSum += d.filterCutoff->get() * value;

    if (d.lfoFrequency->get() != 0.0f)
        lfoFrequencySum += d.lfoFrequency->get() * value;

    if (d.lfoLevel->get() != 0.0f)
        lfoLevelSum += d.lfoLevel->get() * value;
}

void ReferenceVoice::addSecondSet (DestinationsQ& d, float value)
{
    if (d.oscillatorsTranspose->get() != 0.0f)
    {
        const auto add = d.oscillatorsTranspose->get() * value;
        if (on (d.oscillator1Transpose)) transposeSum1 += add;
        if (on (d.oscillator2Transpose)) transposeSum2 += add;
        if (on (d.oscillator3Transpose)) transposeSum3 += add;
    }

    if (d.oscillatorsPhase->get() != 0.0f)
    {
        const auto add = d.oscillatorsPhase->get() * value;
        if (on (d.oscillator1Phase)) phaseSum1 += add;
        if (on (d.oscillator2Phase)) phaseSum2 += add;
        if (on (d.oscillator3Phase)) phaseSum3 += add;
    }

    if (d.filterCutoff->get() != 0.0f)
        cutoffSum += d.filterCutoff->get() * value;

    // The LFO calls this after both envelopes have taken their level sums, so its share of an
    // envelope level is heard one sample later. Aftertouch and controller 2 come before the
    // envelopes and act in the same sample.
    if (d.envelopesLevel->get() != 0.0f)
    {
        const auto add = d.envelopesLevel->get() * value;
        if (on (d.envelope1Level)) envelopeLevelSum1 += add;
        if (on (d.envelope2Level)) envelopeLevelSum2 += add;
    }
}

//==============================================================================
void ReferenceVoice::runLfo()
{
    auto& l = p.lfoParameters;
    const auto sr = getSampleRate();

    lfoLevelSum = (float) (lfoLevelSum * 0.01);

    const auto f = (float) std::clamp ((double) lfoFrequency.getNextValue() + (double) lfoFrequencySum, 0.01, 100.0);
    lfoFrequencySum = 0.0f;

    if (on (l.reset) && noteStarted && withEnvelope (1, [] (auto& e) { return e.getState(); }) != AdsrEnvelope::attackState)
    {
        lfoPhase = l.resetPoint->get() * twoPi;
        noteStarted = false;
    }

    // A tempo that is not a number plays at 120.
    const auto hostTempo = getHostBpm();
    const auto tempo = std::isfinite (hostTempo) ? hostTempo : 120.0f;
    float rate; // cycles per second

    if (on (l.synchronize))
    {
        rate = tempo / noteValues::frequencyLength (f);
        lfoPhase = (float) (lfoPhase + (double) rate / sr * (double) twoPi);
        const auto fadeLength = noteValues::fadeInLength (l.fadeIn->get());
        fadeInProgress = (float) (fadeInProgress + (double) (tempo / fadeLength) / sr);
    }
    else
    {
        rate = f;
        lfoPhase = (float) (lfoPhase + (double) f / sr * (double) twoPi);
        fadeInProgress = (float) (fadeInProgress + 1.0 / ((double) l.fadeIn->get() * sr / 1000.0));
    }

    const auto w = limit (lfoPulseWidth.getNextValue(), 0.0f, 1.0f);
    const auto waveform = index (l.waveform);
    float u;

    if (waveform == 5) // "Random"
    {
        const auto x = lfoPhase;
        float raw;

        if (x > twoPi)
        {
            const auto r = random.nextInt() & 0x7fffffff;
            lfoRandomValue = (float) (r * 9.313225750491594e-10 - 1.0);
        }

        raw = lfoRandomValue;

        const auto h = lfoHeldValue;
        auto y = lfoSmoothedValue;
        const auto t = (1000.0f / rate) * w * twoPi;
        const auto samples = t / 1000.0f * (float) sr;

        if (t > 0.0f && twoPi / samples < 1.0f)
            y = y + (h - y) / samples * twoPi;
        else
            y = h;

        lfoSmoothedValue = std::isfinite (y) ? y : 0.0f;
        lfoHeldValue = raw;
        u = lfoSmoothedValue;
    }
    else
    {
        const auto x = dsp::pulsewidthShape (lfoPhase / twoPi, w) * twoPi;

        if (waveform == 1)       u = dsp::triangle (x);
        else if (waveform == 2)  u = x / dsp::pi - 1.0f;
        else if (waveform == 3)  u = -(x / dsp::pi - 1.0f);
        else if (waveform == 4)  u = dsp::square (x);
        else                     u = dsp::sine (x);
    }

    if (l.amplitudeType->getCurrentChoiceName() == "0 to 1")
        u = u * 0.5f + 0.5f;

    auto level = limit (lfoLevel.getNextValue() + lfoLevelSum, 0.0f, 1.0f);
    lfoLevelSum = 0.0f;

    if (l.fadeIn->get() > 0.0f)
    {
        if (fadeInProgress >= 1.0f)
            fadeInProgress = 1.0f;

        level = level * fadeInProgress;
    }

    lfoOutput = limit (u * level, -1.0f, 1.0f);
    addSecondSet (l, lfoOutput);
}

//==============================================================================
float ReferenceVoice::runOscillator (int n)
{
    const auto sampleRate = (float) getSampleRate();

    struct Oscillator
    {
        juce::AudioParameterInt* octave; juce::AudioParameterChoice* waveform; juce::AudioParameterChoice* waveshaper;
        juce::AudioParameterBool* glide;
        juce::SmoothedValue<float>* transpose; juce::SmoothedValue<float>* phase; juce::SmoothedValue<float>* shape;
        juce::SmoothedValue<float>* level;
        float* transposeSum; float* phaseSum; float* shapeSum;
        float* glided; float* target; float* phase_; float* output;
    };

    auto& o1 = p.oscillator1Parameters;
    auto& o2 = p.oscillator2Parameters;
    auto& o3 = p.oscillator3Parameters;
    auto& g = p.glideParameters;

    const Oscillator all[3] = {
        { o1.octave, o1.waveform, o1.waveshaper, g.oscillator1, &transpose1, &phase1, &shape1, &level1,
          &transposeSum1, &phaseSum1, &shapeSum1, &glidedIncrement1, &targetIncrement1, &oscillatorPhase1, &oscillatorOutput1 },
        { o2.octave, o2.waveform, o2.waveshaper, g.oscillator2, &transpose2, &phase2, &shape2, &level2,
          &transposeSum2, &phaseSum2, &shapeSum2, &glidedIncrement2, &targetIncrement2, &oscillatorPhase2, &oscillatorOutput2 },
        { o3.octave, o3.waveform, nullptr, g.oscillator3, &transpose3, &phase3, nullptr, &level3,
          &transposeSum3, &phaseSum3, nullptr, &glidedIncrement3, &targetIncrement3, &oscillatorPhase3, &oscillatorOutput3 },
    };
    const auto& o = all[n];

    // Modulation amounts.
    const auto shapeModulation = o.shapeSum != nullptr ? (float) (*o.shapeSum * 0.01) : 0.0f;
    const auto phaseModulation = (float) (*o.phaseSum * 0.01);
    const auto transposeLimit = n == 0 ? 24.0f : 64.0f;
    const auto transpose = limit (o.transpose->getNextValue() + *o.transposeSum, -transposeLimit, transposeLimit);
    const auto phaseOffset = limit (o.phase->getNextValue() + phaseModulation, 0.0f, 1.0f);
    const auto shape = o.shape != nullptr ? limit (o.shape->getNextValue() + shapeModulation, 0.0f, 1.0f) : 0.0f;
    const auto level = limit (o.level->getNextValue(), 0.0f, 1.0f);
    *o.transposeSum = 0.0f;
    *o.phaseSum = 0.0f;
    if (o.shapeSum != nullptr)
        *o.shapeSum = 0.0f;

    const auto mode = o.waveshaper != nullptr ? index (o.waveshaper) : 0;
    const bool partnerOn[3] = { on (o1.power), on (o2.power), on (o3.power) };

    if (clean())
    {
        auto& c = cleanOscillators[n];
        const auto target = c.targetIncrement (o.octave->get(), transpose, pitchBend, p.voicingParameters.transpose->get(),
                                               noteAngleDelta);
        c.advance (target, on (o.glide) && glideTime > 0.0f, glideTime, sampleRate);

        const auto waveform = (dsp::OscillatorWaveform) index (o.waveform);
        const auto output = n < 2 ? c.shapedWave (waveform, (dsp::Waveshaper) mode, phaseOffset, shape, n, [&] (int k)
                                    {
                                        return cleanOscillators[k].partnerValues (partnerOn[k]);
                                    })
                                  : c.plainWave (waveform, phaseOffset);
        return level * output;
    }

    // Glide towards the target of the previous sample.
    if (on (o.glide) && glideTime > 0.0f)
        *o.glided = dsp::glide (*o.glided, *o.target, glideTime, sampleRate);
    else
        *o.glided = *o.target;

    // The new target, heard from the next sample on.
    const auto semitones = (float) (o.octave->get() * 12) + (transpose + pitchBend + p.voicingParameters.transpose->get());
    *o.target = (float) (dsp::fastExp (semitones * 0.69314718056 / 12.0) * noteAngleDelta);

    *o.phase_ = dsp::advancePhase (*o.phase_, *o.glided);

    const float partnerOutput[3] = { oscillatorOutput1, oscillatorOutput2, oscillatorOutput3 };
    const auto firstPartner = n == 0 ? 1 : 0;
    float angle;

    if (n < 2)
    {
        auto phase = *o.phase_ / twoPi + phaseOffset;

        if (phase > 1.0f)
            phase -= 1.0f;

        if (mode == 1)       phase = dsp::basicShape (phase, shape);
        else if (mode == 2)  phase = dsp::synchronizeShape (phase, shape);
        else if (mode == 3)  phase = dsp::pulsewidthShape (phase, shape);
        else if (mode == 4 && partnerOn[firstPartner])  phase = dsp::phaseModulationShape (phase, shape, partnerOutput[firstPartner]);
        else if (mode == 5 && partnerOn[2])             phase = dsp::phaseModulationShape (phase, shape, partnerOutput[2]);

        angle = phase * twoPi;
    }
    else
    {
        angle = *o.phase_ + phaseOffset * twoPi;

        if (angle > twoPi)
            angle -= twoPi;
    }

    auto output = dsp::waveform (index (o.waveform), angle);

    if (mode == 6 && partnerOn[firstPartner])
        output = dsp::ringModulate (output, shape, partnerOutput[firstPartner]);
    else if (mode == 7 && partnerOn[2])
        output = dsp::ringModulate (output, shape, partnerOutput[2]);

    *o.output = output;
    return level * output;
}

//==============================================================================
float ReferenceVoice::runFilter (float x)
{
    auto& f = p.filterParameters;

    // Turns the summed amount into semitones: 50 gives 59.7947.
    const auto m = (float) (cutoffSum * 1.195894);
    const auto mixValue = limit (mix.getNextValue(), 0.0f, 1.0f);
    const auto gain = dsp::driveGain (drive.getNextValue());
    const auto q0 = dsp::resonanceQuality (resonance.getNextValue());
    auto c = dsp::cutoffFrequency (cutoff.getNextValue() + m);
    cutoffSum = 0.0f;

    // Follows the played key, the wheel and the voicing transpose, but not the oscillators' own
    // transpose or glide.
    if (on (f.keyfollow))
        c = c * dsp::keyfollowFactor (noteNumber + pitchBend + p.voicingParameters.transpose->get());

    // 20 Hz to 20 kHz, and short of half the voice rate.
    const auto highest = dsp::maximumCutoff ((float) getSampleRate());
    c = c < 20.0f ? 20.0f : (highest < c ? highest : c);

    // Backward moves the drive and soft clip from before the filter to after it.
    const auto backward = on (f.backward);
    const auto in = backward ? x : dsp::softClip (x * gain * 0.5f);
    auto y = dsp::filterSample (stageA, stageB, index (f.type), dsp::prewarp (c, getSampleRate()), q0, in);

    if (backward)
        y = dsp::softClip (y * gain * 0.5f);

    // The dry part is the input as it arrived, without drive or clipping.
    return x * (1.0f - mixValue) + y * mixValue;
}

template <typename Envelope>
void ReferenceVoice::advanceEnvelope (Envelope& e, EnvelopeControls& c)
{
    e.setParameters (envelopeSeconds (c.attack->get()), envelopeSeconds (c.decay->get()),
                     limit (c.sustain->get(), 0.0f, 1.0f), envelopeSeconds (c.release->get()));
    e.prepare ((float) getSampleRate());
    e.getNextSample();
}

//==============================================================================
void ReferenceVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const auto sr = getSampleRate();

    auto retarget = [sr] (juce::SmoothedValue<float>& s, double seconds, float value)
    {
        s.reset (sr, seconds);
        s.setTargetValue (value);
    };

    retarget (transpose1, 0.02205, p.oscillator1Parameters.transpose->get());
    retarget (transpose2, 0.02205, p.oscillator2Parameters.transpose->get());
    retarget (transpose3, 0.02205, p.oscillator3Parameters.transpose->get());
    retarget (phase1, 0.02205, p.oscillator1Parameters.phase->get());
    retarget (phase2, 0.02205, p.oscillator2Parameters.phase->get());
    retarget (phase3, 0.02205, p.oscillator3Parameters.phase->get());
    retarget (level1, 0.02205, p.oscillator1Parameters.level->get());
    retarget (level2, 0.02205, p.oscillator2Parameters.level->get());
    retarget (level3, 0.02205, p.oscillator3Parameters.level->get());
    retarget (level4, 0.02205, p.oscillator4Parameters.level->get());
    retarget (cutoff, 0.2205, cutoffNoteNumber (p.filterParameters.cutoff->get()));
    retarget (resonance, 0.02205, p.filterParameters.resonance->get());
    retarget (drive, 0.02205, p.filterParameters.drive->get());
    retarget (mix, 0.02205, p.filterParameters.mix->get());
    retarget (envelopeLevel1, 0.02205, p.envelope1Parameters.level->get());
    retarget (envelopeLevel2, 0.02205, p.envelope2Parameters.level->get());
    retarget (lfoPulseWidth, 0.02205, p.lfoParameters.pulsewidth->get());
    retarget (lfoFrequency, 0.02205, p.lfoParameters.frequency->get());
    retarget (lfoLevel, 0.02205, p.lfoParameters.level->get());
    shape1.setTargetValue (p.oscillator1Parameters.shape->get());
    shape2.setTargetValue (p.oscillator2Parameters.shape->get());

    // A change of engine hands the envelopes' stage and level over to the other engine's.
    const auto wantedEngine = index (p.appendedVoicingParameters.engine);

    if (wantedEngine != engine)
    {
        float* phases[3] = { &oscillatorPhase1, &oscillatorPhase2, &oscillatorPhase3 };
        float* targets[3] = { &targetIncrement1, &targetIncrement2, &targetIncrement3 };
        float* glided[3] = { &glidedIncrement1, &glidedIncrement2, &glidedIncrement3 };
        float* outputs[3] = { &oscillatorOutput1, &oscillatorOutput2, &oscillatorOutput3 };

        if (wantedEngine == engine::choice::cleanEngine)
        {
            cleanEnvelope1.takeOver (envelope1);
            cleanEnvelope2.takeOver (envelope2);

            for (int n = 0; n < 3; ++n)
            {
                auto& c = cleanOscillators[n];
                c.endNote();
                c.phase = *phases[n];
                c.glide.target = *targets[n];
                c.glide.glided = *glided[n];
                c.output = *outputs[n];
            }
        }
        else
        {
            envelope1 = cleanEnvelope1.toClassic();
            envelope2 = cleanEnvelope2.toClassic();

            for (int n = 0; n < 3; ++n)
            {
                const auto& c = cleanOscillators[n];
                *phases[n] = c.phase;
                *targets[n] = c.glide.target;
                *glided[n] = c.glide.glided;
                *outputs[n] = c.output;
            }
        }

        engine = wantedEngine;
    }

    if (noteAngleDelta == 0.0f || numSamples <= 0)
        return;

    auto& e1 = p.envelope1Parameters;
    auto& e2 = p.envelope2Parameters;
    auto& filter = p.filterParameters;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        // Sources whose values change only with MIDI.
        if (on (p.velocityParameters.power))    addFirstSet (p.velocityParameters, noteVelocity);
        if (on (p.aftertouchParameters.power))  addSecondSet (p.aftertouchParameters, pressureAmount);
        if (on (p.controller1Parameters.power)) addFirstSet (p.controller1Parameters, controller1Amount);
        if (on (p.controller2Parameters.power)) addSecondSet (p.controller2Parameters, controller2Amount);

        // Envelope 1: the amplitude.
        if (on (e1.power))
        {
            const auto level = limit (envelopeLevel1.getNextValue() + (float) (envelopeLevelSum1 * 0.01), 0.0f, 1.0f);
            envelopeLevelSum1 = 0.0f;
            velocityOffset1 = (float) (velocityOffset1 * 0.99);
            const auto output = withEnvelope (1, [] (auto& e) { return e.getOutput(); });
            amplitudeGain = limit ((velocityFactor1 - velocityOffset1) * (output * level), 0.0f, 1.0f);
        }
        else
        {
            withEnvelope (1, [] (auto& e) { e.reset(); });
            amplitudeGain = 0.0f;
            envelopeLevelSum1 = 0.0f;
        }

        // Envelope 2: a modulation source.
        if (on (e2.power))
        {
            const auto level = limit (envelopeLevel2.getNextValue() + (float) (envelopeLevelSum2 * 0.01), 0.0f, 1.0f);
            envelopeLevelSum2 = 0.0f;
            velocityOffset2 = (float) (velocityOffset2 * 0.99);
            const auto output = withEnvelope (2, [] (auto& e) { return e.getOutput(); });
            modulationValue2 = limit ((velocityFactor2 - velocityOffset2) * (output * level), 0.0f, 1.0f);
            addFirstSet (e2, modulationValue2);
        }
        else
        {
            withEnvelope (2, [] (auto& e) { e.reset(); });
            envelopeLevelSum2 = 0.0f;
        }

        if (on (p.lfoParameters.power))
        {
            runLfo();
        }
        else
        {
            lfoFrequencySum = 0.0f;
            lfoLevelSum = 0.0f;
        }

        const bool oscillatorOn[3] = { on (p.oscillator1Parameters.power), on (p.oscillator2Parameters.power),
                                       on (p.oscillator3Parameters.power) };
        float signal[4];

        for (int n = 0; n < 3; ++n)
        {
            if (oscillatorOn[n])
            {
                signal[n] = runOscillator (n);
            }
            else
            {
                signal[n] = 0.0f;
                float* sums[3][3] = { { &transposeSum1, &phaseSum1, &shapeSum1 },
                                      { &transposeSum2, &phaseSum2, &shapeSum2 },
                                      { &transposeSum3, &phaseSum3, nullptr } };
                for (auto* s : sums[n])
                    if (s != nullptr)
                        *s = 0.0f;
            }
        }

        if (on (p.oscillator4Parameters.power))
        {
            const auto level = limit (level4.getNextValue(), 0.0f, 1.0f);
            oscillatorOutput4 = (float) (random.nextFloat() * 2.0 - 1.0);
            signal[3] = level * oscillatorOutput4;
        }
        else
        {
            signal[3] = 0.0f;
        }

        // Routing.
        const bool toFilter[4] = { on (filter.oscillator1), on (filter.oscillator2), on (filter.oscillator3), on (filter.oscillator4) };
        float direct = 0.0f, filterInput = 0.0f;

        for (int n = 0; n < 4; ++n)
        {
            if (toFilter[n])
                filterInput += signal[n];
            else
                direct += signal[n];
        }

        float filterOutput;

        if (on (filter.power))
        {
            filterOutput = runFilter (filterInput);
        }
        else
        {
            cutoffSum = 0.0f;
            filterOutput = filterInput;
        }

        const auto sample = amplitudeGain * (direct + filterOutput);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.addSample (ch, i, sample);

        // The note ends with envelope 1: in Classic at 0.005, in Clean when its release has
        // run down to 0.
        if (! clean() && envelope1.isReleasing() && envelope1.getOutput() <= 0.005f)
        {
            envelope1.reset();
            velocityOffset1 = 0.0f;
        }

        if (withEnvelope (1, [] (auto& e) { return e.isIdle(); }))
        {
            clearCurrentNote();
            noteAngleDelta = 0.0f;
            oscillatorPhase1 = oscillatorPhase2 = oscillatorPhase3 = 0.0f;
            if (clean())
                for (auto& c : cleanOscillators)
                    c.endNote();
            return;
        }

        if (! clean() && envelope2.isReleasing() && envelope2.getOutput() <= 0.005f)
        {
            envelope2.reset();
            velocityOffset2 = 0.0f;
        }

        if (std::abs (velocityOffset1) <= 0.005f) velocityOffset1 = 0.0f;
        if (std::abs (velocityOffset2) <= 0.005f) velocityOffset2 = 0.0f;

        oscillatorPhase1 = dsp::wrapPhase (oscillatorPhase1);
        oscillatorPhase2 = dsp::wrapPhase (oscillatorPhase2);
        oscillatorPhase3 = dsp::wrapPhase (oscillatorPhase3);
        if (clean())
            for (auto& c : cleanOscillators)
                c.wrapPhase();
        lfoPhase = dsp::wrapPhase (lfoPhase);

        if (on (e1.power))
            withEnvelope (1, [&] (auto& e) { advanceEnvelope (e, e1); });

        if (on (e2.power))
            withEnvelope (2, [&] (auto& e) { advanceEnvelope (e, e2); });
    }
}
