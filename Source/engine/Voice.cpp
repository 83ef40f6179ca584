#include "Voice.h"
#include "NoteValues.h"
#include "../PluginProcessor.h"

#include <cstdio>

std::atomic<float> Voice::lfoRandomValue { 0.0f };

namespace
{
    constexpr double shortRampSeconds = 0.02205;
    constexpr double cutoffRampSeconds = 0.2205;

    // The cutoff is smoothed as a note number.
    float cutoffNoteNumber (float hz) noexcept
    {
        return 12.0f * std::log2 (hz / 440.0f) + 69.0f;
    }

    float clampf (float v, float lo, float hi) noexcept
    {
        return v < lo ? lo : (hi < v ? hi : v);
    }

    void writeLog (const char* text)
    {
        std::fputs (text, stderr);
        std::fflush (stderr);
    }
}

Voice::Voice (VoicingParameters* voicing_, GlideParameters* glide_, Oscillator1Parameters* oscillator1_,
              Oscillator2Parameters* oscillator2_, Oscillator3Parameters* oscillator3_,
              Oscillator4Parameters* oscillator4_, FilterParameters* filter_,
              Envelope1Parameters* envelope1Parameters_, Envelope2Parameters* envelope2Parameters_,
              LFOParameters* lfo_, PitchwheelParameters* pitchwheel_, VelocityParameters* velocity_,
              AftertouchParameters* aftertouch_, Controller1Parameters* controller1_,
              Controller2Parameters* controller2_)
    : voicing (voicing_), glide (glide_), oscillator1 (oscillator1_), oscillator2 (oscillator2_),
      oscillator3 (oscillator3_), oscillator4 (oscillator4_), filter (filter_),
      envelope1Parameters (envelope1Parameters_), envelope2Parameters (envelope2Parameters_), lfo (lfo_),
      pitchwheel (pitchwheel_), velocity (velocity_), aftertouch (aftertouch_), controller1 (controller1_),
      controller2 (controller2_)
{
    transpose[0].setCurrentAndTargetValue (oscillator1->transpose->get());
    transpose[1].setCurrentAndTargetValue (oscillator2->transpose->get());
    transpose[2].setCurrentAndTargetValue (oscillator3->transpose->get());
    phase[0].setCurrentAndTargetValue (oscillator1->phase->get());
    phase[1].setCurrentAndTargetValue (oscillator2->phase->get());
    phase[2].setCurrentAndTargetValue (oscillator3->phase->get());
    shape[0].setCurrentAndTargetValue (oscillator1->shape->get());
    shape[1].setCurrentAndTargetValue (oscillator2->shape->get());
    level[0].setCurrentAndTargetValue (oscillator1->level->get());
    level[1].setCurrentAndTargetValue (oscillator2->level->get());
    level[2].setCurrentAndTargetValue (oscillator3->level->get());
    level[3].setCurrentAndTargetValue (oscillator4->level->get());
    cutoff.setCurrentAndTargetValue (cutoffNoteNumber (filter->cutoff->get()));
    resonance.setCurrentAndTargetValue (filter->resonance->get());
    drive.setCurrentAndTargetValue (filter->drive->get());
    mix.setCurrentAndTargetValue (filter->mix->get());
    envelopeLevel[0].setCurrentAndTargetValue (envelope1Parameters->level->get());
    envelopeLevel[1].setCurrentAndTargetValue (envelope2Parameters->level->get());
    lfoPulseWidth.setCurrentAndTargetValue (lfo->pulsewidth->get());
    lfoFrequency.setCurrentAndTargetValue (lfo->frequency->get());
    lfoLevel.setCurrentAndTargetValue (lfo->level->get());

    // The shape ramps keep the step count of 44.1 kHz at every rate: 972 steps.
    shape[0].reset (44100.0, shortRampSeconds);
    shape[1].reset (44100.0, shortRampSeconds);
}

bool Voice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<Sound*> (sound) != nullptr;
}

//==============================================================================
void Voice::setPitchBend (int wheelValue) noexcept
{
    const auto b = (float) ((wheelValue - 8192) * 0.0001220703125);

    // A downward bend takes its sign from "Controller | PB -" (default -2).
    pitchBend = b >= 0.0f ? pitchwheel->pbPlus->get() * b
                          : pitchwheel->pbMinus->get() * std::abs (b);
}

void Voice::setGlideTimeFromParameter() noexcept
{
    const auto t = glide->time->get();
    glideTime = (t > 0.0f && t < 0.05f) ? 0.0f : t;
}

void Voice::startNote (int midiNoteNumber, float noteOnVelocity, juce::SynthesiserSound* sound,
                       int currentPitchWheelPosition)
{
    startNote (midiNoteNumber, noteOnVelocity, sound, currentPitchWheelPosition,
               noteStartContext.currentControllerNumber, noteStartContext.currentControllerValue,
               noteStartContext.numberOfPressedKeys, noteStartContext.previousNote);
}

void Voice::startNote (int midiNoteNumber, float noteOnVelocity, juce::SynthesiserSound* sound,
                       int currentPitchWheelPosition, int currentControllerNumber, int currentControllerValue,
                       int numberOfPressedKeys, int previousNote)
{
    std::fprintf (stderr, "[StartNote] midiNoteNumber: %d, velocity: %g, currentPitchWheelPosition: %d, "
                          "currentControllerNumber: %d, currentControllerValue: %d, numberOfPressedKeys: %d, "
                          "previousNote: %d\n",
                  midiNoteNumber, (double) noteOnVelocity, currentPitchWheelPosition, currentControllerNumber,
                  currentControllerValue, numberOfPressedKeys, previousNote);
    std::fflush (stderr);

    if (dynamic_cast<Sound*> (sound) == nullptr)
        return;

    const auto frequency = (float) (440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0));
    noteAngleDelta = frequency / (float) getSampleRate() * dsp::twoPi;
    noteNumber = (float) midiNoteNumber;

    const auto s1 = envelope1Parameters->sensitivity->get();
    velocityFactor1 = s1 * noteOnVelocity + (1.0f - s1);
    velocityOffset1 = velocityFactor1 - releasedVelocityFactor1;
    const auto s2 = envelope2Parameters->sensitivity->get();
    velocityFactor2 = s2 * noteOnVelocity + (1.0f - s2);
    velocityOffset2 = velocityFactor2 - releasedVelocityFactor2;

    noteVelocity = noteOnVelocity;
    setPitchBend (currentPitchWheelPosition);

    // Only the channel's last controller message counts.
    const auto amount = (float) currentControllerValue * 0.0078125f;
    controller1Amount = currentControllerNumber == controller1->ccNumber->get() ? amount : 0.0f;
    controller2Amount = currentControllerNumber == controller2->ccNumber->get() ? amount : 0.0f;

    if (glide->mode->getIndex() == 0) // "Always": every note but the voice's first one glides
    {
        if (! glideArmed)
            glideArmed = true;
        else
            setGlideTimeFromParameter();
    }
    else if (numberOfPressedKeys < 2) // "Legato": only while another key is held
    {
        glideTime = 0.0f;
    }
    else
    {
        setGlideTimeFromParameter();
    }

    if (voicing->legato->get())
    {
        if (gateHeld)
            return;

        envelope1.noteOn();
        envelope2.noteOn();
        gateHeld = true;
    }
    else
    {
        envelope1.noteOn();
        envelope2.noteOn();
    }

    noteStarted = true;
    fadeInProgress = 0.0f;
}

void Voice::stopNote (float, bool allowTailOff)
{
    std::fprintf (stderr, "[stopNote] allowTailOff: %d\n", allowTailOff ? 1 : 0);
    std::fflush (stderr);

    releasedVelocityFactor1 = velocityFactor1;
    releasedVelocityFactor2 = velocityFactor2;

    if (allowTailOff)
    {
        envelope1.noteOff();
        envelope2.noteOff();
        gateHeld = false;
    }
    else
    {
        // About to be restarted for another note: without legato the envelopes jump back up
        // from the release position that noteOff leaves.
        if (! voicing->legato->get())
        {
            if (envelope1.isBeforeRelease())
                envelope1.noteOff();

            if (envelope2.isBeforeRelease())
                envelope2.noteOff();
        }

        clearCurrentNote();
    }

    noteStarted = false;
}

void Voice::pitchWheelMoved (int newPitchWheelValue)
{
    std::fprintf (stderr, "[pitchWheelMoved] pitchWheelValue: %g\n", (double) newPitchWheelValue);
    std::fflush (stderr);
    setPitchBend (newPitchWheelValue);
}

void Voice::controllerMoved (int controllerNumber, int newControllerValue)
{
    const auto amount = (float) newControllerValue * 0.0078125f;

    for (auto* c : { &controller1Amount, &controller2Amount })
    {
        const auto assigned = c == &controller1Amount ? controller1->ccNumber->get() : controller2->ccNumber->get();

        if (controllerNumber == assigned)
        {
            std::fprintf (stderr, "[controllerMoved] newControllerNumber: %d, newControllerValue: %d\n",
                          controllerNumber, newControllerValue);
            std::fflush (stderr);
            *c = amount;
        }
    }
}

void Voice::channelPressureChanged (int newChannelPressureValue)
{
    std::fprintf (stderr, "[channelPressureChanged] newChannelPressureValue: %g\n", (double) newChannelPressureValue);
    std::fflush (stderr);
    pressureAmount = (float) newChannelPressureValue * 0.0078125f;
}

//==============================================================================
void Voice::retargetSmoothedValues() noexcept
{
    const auto sr = getSampleRate();

    auto retarget = [sr] (Smoothed& s, double seconds, float value)
    {
        s.reset (sr, seconds);
        s.setTargetValue (value);
    };

    retarget (transpose[0], shortRampSeconds, oscillator1->transpose->get());
    retarget (transpose[1], shortRampSeconds, oscillator2->transpose->get());
    retarget (transpose[2], shortRampSeconds, oscillator3->transpose->get());
    retarget (phase[0], shortRampSeconds, oscillator1->phase->get());
    retarget (phase[1], shortRampSeconds, oscillator2->phase->get());
    retarget (phase[2], shortRampSeconds, oscillator3->phase->get());
    retarget (level[0], shortRampSeconds, oscillator1->level->get());
    retarget (level[1], shortRampSeconds, oscillator2->level->get());
    retarget (level[2], shortRampSeconds, oscillator3->level->get());
    retarget (level[3], shortRampSeconds, oscillator4->level->get());
    retarget (cutoff, cutoffRampSeconds, cutoffNoteNumber (filter->cutoff->get()));
    retarget (resonance, shortRampSeconds, filter->resonance->get());
    retarget (drive, shortRampSeconds, filter->drive->get());
    retarget (mix, shortRampSeconds, filter->mix->get());
    retarget (envelopeLevel[0], shortRampSeconds, envelope1Parameters->level->get());
    retarget (envelopeLevel[1], shortRampSeconds, envelope2Parameters->level->get());
    retarget (lfoPulseWidth, shortRampSeconds, lfo->pulsewidth->get());
    retarget (lfoFrequency, shortRampSeconds, lfo->frequency->get());
    retarget (lfoLevel, shortRampSeconds, lfo->level->get());

    // The shape ramps are never cut short.
    shape[0].setTargetValue (oscillator1->shape->get());
    shape[1].setTargetValue (oscillator2->shape->get());
}

void Voice::addFirstSetSource (DestinationsP& d, float value) noexcept
{
    if (const auto amount = d.oscillatorsTranspose->get(); amount != 0.0f)
    {
        const auto add = amount * value;
        if (d.oscillator1Transpose->get()) sums.transpose[0] += add;
        if (d.oscillator2Transpose->get()) sums.transpose[1] += add;
        if (d.oscillator3Transpose->get()) sums.transpose[2] += add;
    }

    if (const auto amount = d.oscillatorsShape->get(); amount != 0.0f)
    {
        const auto add = amount * value;
        if (d.oscillator1Shape->get()) sums.shape[0] += add;
        if (d.oscillator2Shape->get()) sums.shape[1] += add;
    }

    if (const auto amount = d.filterCutoff->get(); amount != 0.0f)
        sums.cutoff += amount * value;

    if (const auto amount = d.lfoFrequency->get(); amount != 0.0f)
        sums.lfoFrequency += amount * value;

    if (const auto amount = d.lfoLevel->get(); amount != 0.0f)
        sums.lfoLevel += amount * value;
}

void Voice::addSecondSetSource (DestinationsQ& d, float value) noexcept
{
    if (const auto amount = d.oscillatorsTranspose->get(); amount != 0.0f)
    {
        const auto add = amount * value;
        if (d.oscillator1Transpose->get()) sums.transpose[0] += add;
        if (d.oscillator2Transpose->get()) sums.transpose[1] += add;
        if (d.oscillator3Transpose->get()) sums.transpose[2] += add;
    }

    if (const auto amount = d.oscillatorsPhase->get(); amount != 0.0f)
    {
        const auto add = amount * value;
        if (d.oscillator1Phase->get()) sums.phase[0] += add;
        if (d.oscillator2Phase->get()) sums.phase[1] += add;
        if (d.oscillator3Phase->get()) sums.phase[2] += add;
    }

    if (const auto amount = d.filterCutoff->get(); amount != 0.0f)
        sums.cutoff += amount * value;

    if (const auto amount = d.envelopesLevel->get(); amount != 0.0f)
    {
        const auto add = amount * value;
        if (d.envelope1Level->get()) sums.envelopeLevel[0] += add;
        if (d.envelope2Level->get()) sums.envelopeLevel[1] += add;
    }
}

float Voice::envelopeGain (int index, AdsrEnvelope& envelope) noexcept
{
    const auto levelValue = clampf (envelopeLevel[index].getNextValue()
                                      + (float) (sums.envelopeLevel[index] * 0.01), 0.0f, 1.0f);
    sums.envelopeLevel[index] = 0.0f;

    auto& offset = index == 0 ? velocityOffset1 : velocityOffset2;
    const auto factor = index == 0 ? velocityFactor1 : velocityFactor2;
    offset = (float) (offset * 0.99);

    return clampf ((factor - offset) * (envelope.getOutput() * levelValue), 0.0f, 1.0f);
}

void Voice::runLfo (float sampleRate) noexcept
{
    const auto sr = getSampleRate();

    sums.lfoLevel = (float) (sums.lfoLevel * 0.01);

    const auto f = (float) std::clamp ((double) lfoFrequency.getNextValue() + (double) sums.lfoFrequency, 0.01, 100.0);
    sums.lfoFrequency = 0.0f;

    if (noteStarted && lfo->reset->get() && envelope1.getState() != AdsrEnvelope::attackState)
    {
        lfoPhase = lfo->resetPoint->get() * dsp::twoPi;
        noteStarted = false;
    }

    auto tempo = getHostBpm();

    if (! std::isfinite (tempo))
        tempo = 120.0f;

    const auto synchronize = lfo->synchronize->get();
    const auto fadeIn = lfo->fadeIn->get();
    float cyclesPerSecond;
    double increment;

    if (synchronize)
    {
        cyclesPerSecond = tempo / noteValues::frequencyLength (f);
        increment = (double) cyclesPerSecond / sr * (double) dsp::twoPi;
        fadeInProgress = (float) (fadeInProgress + (double) (tempo / noteValues::fadeInLength (fadeIn)) / sr);
    }
    else
    {
        cyclesPerSecond = f;
        increment = (double) f / sr * (double) dsp::twoPi;
        // A fade-in of 0 makes this infinite, which is never applied.
        fadeInProgress = (float) (fadeInProgress + 1.0 / ((double) fadeIn * sr / 1000.0));
    }

    if (increment >= 0.0 && increment < (double) dsp::twoPi)
        lfoPhase = (float) (lfoPhase + increment);
    else
        lfoPhase = dsp::advancePhase (lfoPhase, (float) increment);

    const auto w = clampf (lfoPulseWidth.getNextValue(), 0.0f, 1.0f);
    const auto waveformIndex = lfo->waveform->getIndex();
    float u;

    if (waveformIndex == 5) // "Random"
    {
        const auto x = lfoPhase;
        float raw;

        if (x > dsp::twoPi)
        {
            const auto r = random.nextInt() & 0x7fffffff;
            raw = (float) (r * 9.313225750491594e-10 - 1.0);
            lfoRandomValue.store (raw, std::memory_order_relaxed);
        }
        else
        {
            raw = lfoRandomValue.load (std::memory_order_relaxed);
        }

        // One-pole glide towards the previous sample's raw value, time constant w / F seconds.
        const auto h = lfoHeldValue;
        auto y = lfoSmoothedValue;
        const auto t = (1000.0f / cyclesPerSecond) * w * dsp::twoPi;
        const auto samples = t / 1000.0f * sampleRate;

        if (t > 0.0f && dsp::twoPi / samples < 1.0f)
            y = y + (h - y) / samples * dsp::twoPi;
        else
            y = h;

        lfoSmoothedValue = std::isfinite (y) ? y : 0.0f;
        lfoHeldValue = raw;
        u = lfoSmoothedValue;
    }
    else
    {
        const auto x = dsp::pulsewidthShape (lfoPhase / dsp::twoPi, w) * dsp::twoPi;

        switch (waveformIndex)
        {
            case 1:  u = dsp::triangle (x); break;
            case 2:  u = x / dsp::pi - 1.0f; break;
            case 3:  u = -(x / dsp::pi - 1.0f); break;
            case 4:  u = dsp::square (x); break;
            default: u = dsp::sine (x); break;
        }
    }

    if (lfo->amplitudeType->getIndex() == 1) // "0 to 1"
        u = u * 0.5f + 0.5f;

    auto levelValue = clampf (lfoLevel.getNextValue() + sums.lfoLevel, 0.0f, 1.0f);
    sums.lfoLevel = 0.0f;

    if (fadeIn > 0.0f)
    {
        if (fadeInProgress >= 1.0f)
            fadeInProgress = 1.0f;

        levelValue *= fadeInProgress;
    }

    lfoOutput = clampf (u * levelValue, -1.0f, 1.0f);
    addSecondSetSource (*lfo, lfoOutput);
}

float Voice::runPitchedOscillator (int n, float sampleRate) noexcept
{
    struct Controls { BoolParam* power; IntParam* octave; ChoiceParam* waveform; ChoiceParam* waveshaper; BoolParam* glideSwitch; };
    const Controls controls[3] = {
        { oscillator1->power, oscillator1->octave, oscillator1->waveform, oscillator1->waveshaper, glide->oscillator1 },
        { oscillator2->power, oscillator2->octave, oscillator2->waveform, oscillator2->waveshaper, glide->oscillator2 },
        { oscillator3->power, oscillator3->octave, oscillator3->waveform, nullptr, glide->oscillator3 } };
    const auto& c = controls[n];

    const auto shapeModulation = n < 2 ? (float) (sums.shape[n] * 0.01) : 0.0f;
    const auto phaseModulation = (float) (sums.phase[n] * 0.01);
    const auto limit = n == 0 ? 24.0f : 64.0f;
    const auto transposeValue = clampf (transpose[n].getNextValue() + sums.transpose[n], -limit, limit);
    const auto phaseOffset = clampf (phase[n].getNextValue() + phaseModulation, 0.0f, 1.0f);
    const auto shapeValue = n < 2 ? clampf (shape[n].getNextValue() + shapeModulation, 0.0f, 1.0f) : 0.0f;
    const auto levelValue = clampf (level[n].getNextValue(), 0.0f, 1.0f);

    sums.transpose[n] = 0.0f;
    sums.phase[n] = 0.0f;

    if (n < 2)
        sums.shape[n] = 0.0f;

    // The increment added now is the target of the previous sample: pitch changes are heard
    // one sample late.
    if (c.glideSwitch->get() && glideTime > 0.0f)
        glidedIncrement[n] = dsp::glide (glidedIncrement[n], targetIncrement[n], glideTime, sampleRate);
    else
        glidedIncrement[n] = targetIncrement[n];

    const auto semitones = (float) (c.octave->get() * 12)
                             + (transposeValue + pitchBend + voicing->transpose->get());
    targetIncrement[n] = (float) (semitoneRatio[n] (semitones, dsp::semitoneRatio) * noteAngleDelta);

    oscillatorPhase[n] = dsp::advancePhase (oscillatorPhase[n], glidedIncrement[n]);

    float angle;
    int mode = 0;

    if (n < 2)
    {
        auto p = oscillatorPhase[n] / dsp::twoPi + phaseOffset;

        if (p > 1.0f)
            p -= 1.0f;

        mode = c.waveshaper->getIndex();

        switch (mode)
        {
            case dsp::basicShaper:
                p = dsp::basicShapeWithK (p, basicShapeK[n] (shapeValue, dsp::basicShapeK));
                break;
            case dsp::synchronizeShaper:
                p = dsp::synchronizeShapeWithFactor (p, synchronizeFactor[n] (shapeValue, dsp::synchronizeFactor));
                break;
            case dsp::pulsewidthShaper:
                p = dsp::pulsewidthShape (p, shapeValue);
                break;
            case dsp::firstPhaseModulation:
            case dsp::thirdPhaseModulation:
            {
                // The first partner is oscillator 2 for oscillator 1 and oscillator 1 for oscillator 2.
                const auto partner = mode == dsp::thirdPhaseModulation ? 2 : (n == 0 ? 1 : 0);
                auto* partnerPower = partner == 2 ? oscillator3->power : (partner == 1 ? oscillator2->power : oscillator1->power);

                if (partnerPower->get())
                    p = dsp::phaseModulationShapeWithDepth (p, phaseModulationDepth[n] (shapeValue, dsp::phaseModulationDepth),
                                                            oscillatorOutput[partner]);
                break;
            }
            default:
                break;
        }

        angle = p * dsp::twoPi;
    }
    else
    {
        angle = oscillatorPhase[2] + phaseOffset * dsp::twoPi;

        if (angle > dsp::twoPi)
            angle -= dsp::twoPi;
    }

    auto out = dsp::waveform (c.waveform->getIndex(), angle);

    if (mode == dsp::firstRingModulation || mode == dsp::thirdRingModulation)
    {
        const auto partner = mode == dsp::thirdRingModulation ? 2 : (n == 0 ? 1 : 0);
        auto* partnerPower = partner == 2 ? oscillator3->power : (partner == 1 ? oscillator2->power : oscillator1->power);

        if (partnerPower->get())
            out = dsp::ringModulate (out, shapeValue, oscillatorOutput[partner]);
    }

    oscillatorOutput[n] = out;
    return levelValue * out;
}

float Voice::runFilter (float x, float sampleRate) noexcept
{
    const auto m = (float) (sums.cutoff * 1.195894);
    const auto mixValue = clampf (mix.getNextValue(), 0.0f, 1.0f);
    const auto gain = driveGain (drive.getNextValue(), dsp::driveGain);
    const auto q0 = resonanceQuality (resonance.getNextValue(), dsp::resonanceQuality);
    auto c = cutoffFrequency (cutoff.getNextValue() + m, dsp::cutoffFrequency);
    sums.cutoff = 0.0f;

    if (filter->keyfollow->get())
        c = c * keyfollowFactor (noteNumber + pitchBend + voicing->transpose->get(), dsp::keyfollowFactor);

    c = clampf (c, 20.0f, dsp::maximumCutoff (sampleRate));

    const auto backward = filter->backward->get();
    const auto in = backward ? x : dsp::softClip (x * gain * 0.5f);
    const auto sr = getSampleRate();

    if (sr != prewarpRate)
    {
        prewarpRate = sr;
        prewarp.invalidate();
    }

    const auto g = prewarp (c, [sr] (float hz) { return dsp::prewarp (hz, sr); });
    auto y = filterStages.process (filter->type->getIndex(), g, q0, in);

    if (backward)
        y = dsp::softClip (y * gain * 0.5f);

    return x * (1.0f - mixValue) + y * mixValue;
}

void Voice::advanceEnvelope (AdsrEnvelope& envelope, EnvelopeControls& controls, float sampleRate) noexcept
{
    auto seconds = [] (float ms) { return clampf ((float) (ms * 0.001), 0.0f, 50.0f); };

    envelope.setParameters (seconds (controls.attack->get()), seconds (controls.decay->get()),
                            clampf (controls.sustain->get(), 0.0f, 1.0f), seconds (controls.release->get()));
    envelope.getNextSample (sampleRate);
}

//==============================================================================
void Voice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    retargetSmoothedValues();

    if (noteAngleDelta == 0.0f || numSamples <= 0)
        return;

    const auto sampleRate = (float) getSampleRate();
    const auto numChannels = outputBuffer.getNumChannels();
    auto* const* channels = outputBuffer.getArrayOfWritePointers();

    for (auto i = startSample; i < startSample + numSamples; ++i)
    {
        if (velocity->power->get())     addFirstSetSource (*velocity, noteVelocity);
        if (aftertouch->power->get())   addSecondSetSource (*aftertouch, pressureAmount);
        if (controller1->power->get())  addFirstSetSource (*controller1, controller1Amount);
        if (controller2->power->get())  addSecondSetSource (*controller2, controller2Amount);

        const auto envelope1On = envelope1Parameters->power->get();
        const auto envelope2On = envelope2Parameters->power->get();

        if (envelope1On)
        {
            amplitudeGain = envelopeGain (0, envelope1);
        }
        else
        {
            envelope1.reset();
            amplitudeGain = 0.0f;
            sums.envelopeLevel[0] = 0.0f;
        }

        if (envelope2On)
        {
            modulationValue2 = envelopeGain (1, envelope2);
            addFirstSetSource (*envelope2Parameters, modulationValue2);
        }
        else
        {
            envelope2.reset();
            sums.envelopeLevel[1] = 0.0f;
        }

        if (lfo->power->get())
        {
            runLfo (sampleRate);
        }
        else
        {
            sums.lfoFrequency = 0.0f;
            sums.lfoLevel = 0.0f;
        }

        float signal[4];
        BoolParam* const powers[3] = { oscillator1->power, oscillator2->power, oscillator3->power };

        for (int n = 0; n < 3; ++n)
        {
            if (powers[n]->get())
            {
                signal[n] = runPitchedOscillator (n, sampleRate);
            }
            else
            {
                signal[n] = 0.0f;
                sums.transpose[n] = 0.0f;
                sums.phase[n] = 0.0f;

                if (n < 2)
                    sums.shape[n] = 0.0f;
            }
        }

        if (oscillator4->power->get())
        {
            const auto levelValue = clampf (level[3].getNextValue(), 0.0f, 1.0f);
            oscillatorOutput[3] = (float) (random.nextFloat() * 2.0 - 1.0);
            signal[3] = levelValue * oscillatorOutput[3];
        }
        else
        {
            signal[3] = 0.0f;
        }

        const bool toFilter[4] = { filter->oscillator1->get(), filter->oscillator2->get(),
                                   filter->oscillator3->get(), filter->oscillator4->get() };
        float direct = 0.0f, filterInput = 0.0f;

        for (int n = 0; n < 4; ++n)
            (toFilter[n] ? filterInput : direct) += signal[n];

        float filterOutput;

        if (filter->power->get())
        {
            filterOutput = runFilter (filterInput, sampleRate);
        }
        else
        {
            filterOutput = filterInput;
            sums.cutoff = 0.0f;
        }

        const auto sample = amplitudeGain * (direct + filterOutput);

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] += sample;

        if (envelope1.isReleasing() && envelope1.getOutput() <= 0.005f)
        {
            envelope1.reset();
            velocityOffset1 = 0.0f;
        }

        if (envelope1.isIdle())
        {
            clearCurrentNote();
            noteAngleDelta = 0.0f;
            oscillatorPhase[0] = oscillatorPhase[1] = oscillatorPhase[2] = 0.0f;
            return;
        }

        if (envelope2.isReleasing() && envelope2.getOutput() <= 0.005f)
        {
            envelope2.reset();
            velocityOffset2 = 0.0f;
        }

        if (std::abs (velocityOffset1) <= 0.005f) velocityOffset1 = 0.0f;
        if (std::abs (velocityOffset2) <= 0.005f) velocityOffset2 = 0.0f;

        for (auto& p : oscillatorPhase)
            p = dsp::wrapPhase (p);

        lfoPhase = dsp::wrapPhase (lfoPhase);

        if (envelope1On)
            advanceEnvelope (envelope1, *envelope1Parameters, sampleRate);

        if (envelope2On)
            advanceEnvelope (envelope2, *envelope2Parameters, sampleRate);
    }
}
