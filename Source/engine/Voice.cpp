#include "engine/Voice.h"
#include "engine/DiagnosticLog.h"
#include "engine/HostTempo.h"
#include "engine/blocks/NoteValues.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{
    // At 44.1 kHz these come to 972 and 9724 samples. The cutoff moves ten times as slowly as the
    // rest.
    constexpr double shortRampSeconds = 0.02205;
    constexpr double cutoffRampSeconds = 0.2205;

    // The cutoff is smoothed as a note number.
    float cutoffNoteNumber (float hz) noexcept
    {
        // 440 Hz gives 69 and 880 Hz gives 81, so a ramp on this scale covers equal musical
        // intervals in equal times. hz must be above 0.
        return 12.0f * std::log2 (hz / 440.0f) + 69.0f;
    }

    using dsp::clampf;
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
    // Current and target value are set together, so the first block starts at the parameters'
    // values instead of ramping up to them from zero.
    chain.transpose[0].setCurrentAndTargetValue (oscillator1->transpose->get());
    chain.transpose[1].setCurrentAndTargetValue (oscillator2->transpose->get());
    chain.transpose[2].setCurrentAndTargetValue (oscillator3->transpose->get());
    chain.phase[0].setCurrentAndTargetValue (oscillator1->phase->get());
    chain.phase[1].setCurrentAndTargetValue (oscillator2->phase->get());
    chain.phase[2].setCurrentAndTargetValue (oscillator3->phase->get());
    chain.shape[0].setCurrentAndTargetValue (oscillator1->shape->get());
    chain.shape[1].setCurrentAndTargetValue (oscillator2->shape->get());
    chain.level[0].setCurrentAndTargetValue (oscillator1->level->get());
    chain.level[1].setCurrentAndTargetValue (oscillator2->level->get());
    chain.level[2].setCurrentAndTargetValue (oscillator3->level->get());
    chain.level[3].setCurrentAndTargetValue (oscillator4->level->get());
    chain.cutoff.setCurrentAndTargetValue (cutoffNoteNumber (filter->cutoff->get()));
    chain.resonance.setCurrentAndTargetValue (filter->resonance->get());
    chain.drive.setCurrentAndTargetValue (filter->drive->get());
    chain.mix.setCurrentAndTargetValue (filter->mix->get());
    chain.envelopeLevel[0].setCurrentAndTargetValue (envelope1Parameters->level->get());
    chain.envelopeLevel[1].setCurrentAndTargetValue (envelope2Parameters->level->get());
    chain.lfoPulseWidth.setCurrentAndTargetValue (lfo->pulsewidth->get());
    chain.lfoFrequency.setCurrentAndTargetValue (lfo->frequency->get());
    chain.lfoLevel.setCurrentAndTargetValue (lfo->level->get());

    // The log's first use starts its writer thread: here, off the audio thread.
    DiagnosticLog::getInstance();

    // The shape ramps keep the step count of 44.1 kHz at every rate: 972 steps.
    chain.shape[0].reset (44100.0, shortRampSeconds);
    // reset keeps the target set above and fixes only the number of steps. At 96 kHz the 972 steps
    // last about 10 ms instead of 22 ms.
    chain.shape[1].reset (44100.0, shortRampSeconds);
}

void Voice::setCurrentPlaybackSampleRate (double newRate)
{
    juce::SynthesiserVoice::setCurrentPlaybackSampleRate (newRate);
    chain.filterControls.prepare (newRate);
    chain.envelope1.prepare ((float) newRate);
    chain.envelope2.prepare ((float) newRate);
    chain.cleanEnvelope1.prepare ((float) newRate);
    chain.cleanEnvelope2.prepare ((float) newRate);
}

bool Voice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<Sound*> (sound) != nullptr;
}

//==============================================================================
void Voice::setPitchBend (int wheelValue) noexcept
{
    // The factor is 1/8192, so the wheel's 0 to 16383 become -1 to just under 1, with the centre
    // 8192 at exactly 0.
    const auto b = (float) ((wheelValue - 8192) * 0.0001220703125);

    // A downward bend takes its sign from "Controller | PB -" (default -2).
    chain.pitchBend = b >= 0.0f ? pitchwheel->pbPlus->get() * b
                          : pitchwheel->pbMinus->get() * std::abs (b);
}

// Times between 0 and 0.05 count as no glide at all. runPitchedOscillator glides only while
// glideTime is above 0.
void Voice::setGlideTimeFromParameter() noexcept
{
    const auto t = glide->time->get();
    chain.glideTime = (t > 0.0f && t < 0.05f) ? 0.0f : t;
}

// The synthesiser's callback has no room for the controller, the pressed keys or the previous
// note. They come from noteStartContext, which must be filled in before the note is started.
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
    DiagnosticLog::getInstance().write ("[StartNote] midiNoteNumber: %d, velocity: %g, currentPitchWheelPosition: %d, "
                          "currentControllerNumber: %d, currentControllerValue: %d, numberOfPressedKeys: %d, "
                          "previousNote: %d",
                  midiNoteNumber, (double) noteOnVelocity, currentPitchWheelPosition, currentControllerNumber,
                  currentControllerValue, numberOfPressedKeys, previousNote);

    if (dynamic_cast<Sound*> (sound) == nullptr)
        return;

    // A tuning replaces the key's equal-tempered pitch; everything after it (octave, transpose,
    // bend, glide, modulation, keyfollow) works in semitones on top of it as before.
    const auto* table = noteStartContext.tuning;
    const auto key = (size_t) juce::jlimit (0, 127, midiNoteNumber);
    const auto frequency = table != nullptr ? (float) table->frequency[key]
                                            : (float) (440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0));
    chain.noteAngleDelta = frequency / (float) getSampleRate() * dsp::twoPi;
    chain.noteNumber = table != nullptr ? table->pitch[key] : (float) midiNoteNumber;

    const auto s1 = envelope1Parameters->sensitivity->get();
    chain.velocityFactor1 = s1 * noteOnVelocity + (1.0f - s1);
    chain.velocityOffset1 = chain.velocityFactor1 - chain.releasedVelocityFactor1;
    const auto s2 = envelope2Parameters->sensitivity->get();
    chain.velocityFactor2 = s2 * noteOnVelocity + (1.0f - s2);
    chain.velocityOffset2 = chain.velocityFactor2 - chain.releasedVelocityFactor2;

    chain.noteVelocity = noteOnVelocity;
    setPitchBend (currentPitchWheelPosition);

    // Only the channel's last controller message counts.
    const auto amount = (float) currentControllerValue * 0.0078125f;
    chain.controller1Amount = currentControllerNumber == controller1->ccNumber->get() ? amount : 0.0f;
    chain.controller2Amount = currentControllerNumber == controller2->ccNumber->get() ? amount : 0.0f;

    if (glide->mode->getIndex() == dsp::glideAlways) // every note but the voice's first one glides
    {
        if (! chain.glideArmed)
            chain.glideArmed = true;
        else
            setGlideTimeFromParameter();
    }
    else if (numberOfPressedKeys < 2) // "Legato": only while another key is held
    {
        chain.glideTime = 0.0f;
    }
    else
    {
        setGlideTimeFromParameter();
    }

    const auto legato = voicing->legato->get();

    if (legato && chain.gateHeld)
        return;

    withEngine (chain.activeEngine, [this] (auto e)
    {
        using E = decltype (e);
        E::envelope1 (chain).noteOn();
        E::envelope2 (chain).noteOn();
    });

    if (legato)
        chain.gateHeld = true;

    chain.noteStarted = true;
    chain.lfoBlock.startNote();
}

void Voice::stopNote (float, bool allowTailOff)
{
    DiagnosticLog::getInstance().write ("[stopNote] allowTailOff: %d", allowTailOff ? 1 : 0);

    chain.releasedVelocityFactor1 = chain.velocityFactor1;
    chain.releasedVelocityFactor2 = chain.velocityFactor2;

    withEngine (chain.activeEngine, [this, allowTailOff] (auto e)
    {
        using E = decltype (e);
        auto& envelope1 = E::envelope1 (chain);
        auto& envelope2 = E::envelope2 (chain);

        if (allowTailOff)
        {
            envelope1.noteOff();
            envelope2.noteOff();
            chain.gateHeld = false;
        }
        else
        {
            // About to be restarted for another note: without legato the Classic envelopes
            // jump back up from the release position that noteOff leaves, the Clean ones
            // rise from their present output.
            if (! voicing->legato->get())
            {
                if (envelope1.isBeforeRelease())
                    envelope1.noteOff();

                if (envelope2.isBeforeRelease())
                    envelope2.noteOff();
            }

            clearCurrentNote();
        }
    });

    chain.noteStarted = false;
}

void Voice::pitchWheelMoved (int newPitchWheelValue)
{
    DiagnosticLog::getInstance().write ("[pitchWheelMoved] pitchWheelValue: %g", (double) newPitchWheelValue);
    setPitchBend (newPitchWheelValue);
}

void Voice::controllerMoved (int controllerNumber, int newControllerValue)
{
    const auto amount = (float) newControllerValue * 0.0078125f;

    // Both slots are tested on their own, since both may be assigned to the same controller number
    // and then both must follow.
    for (auto* c : { &chain.controller1Amount, &chain.controller2Amount })
    {
        const auto assigned = c == &chain.controller1Amount ? controller1->ccNumber->get() : controller2->ccNumber->get();

        if (controllerNumber == assigned)
        {
            DiagnosticLog::getInstance().write ("[controllerMoved] newControllerNumber: %d, newControllerValue: %d",
                          controllerNumber, newControllerValue);
            *c = amount;
        }
    }
}

void Voice::channelPressureChanged (int newChannelPressureValue)
{
    DiagnosticLog::getInstance().write ("[channelPressureChanged] newChannelPressureValue: %g", (double) newChannelPressureValue);
    chain.pressureAmount = (float) newChannelPressureValue * 0.0078125f;
}

//==============================================================================
void Voice::retargetSmoothedValues() noexcept
{
    const auto sr = getSampleRate();

    auto retarget = [sr] (juce::SmoothedValue<float>& s, double seconds, float value)
    {
        s.reset (sr, seconds);
        s.setTargetValue (value);
    };

    retarget (chain.transpose[0], shortRampSeconds, oscillator1->transpose->get());
    retarget (chain.transpose[1], shortRampSeconds, oscillator2->transpose->get());
    retarget (chain.transpose[2], shortRampSeconds, oscillator3->transpose->get());
    retarget (chain.phase[0], shortRampSeconds, oscillator1->phase->get());
    retarget (chain.phase[1], shortRampSeconds, oscillator2->phase->get());
    retarget (chain.phase[2], shortRampSeconds, oscillator3->phase->get());
    retarget (chain.level[0], shortRampSeconds, oscillator1->level->get());
    retarget (chain.level[1], shortRampSeconds, oscillator2->level->get());
    retarget (chain.level[2], shortRampSeconds, oscillator3->level->get());
    retarget (chain.level[3], shortRampSeconds, oscillator4->level->get());
    retarget (chain.cutoff, cutoffRampSeconds, cutoffNoteNumber (filter->cutoff->get()));
    retarget (chain.resonance, shortRampSeconds, filter->resonance->get());
    retarget (chain.drive, shortRampSeconds, filter->drive->get());
    retarget (chain.mix, shortRampSeconds, filter->mix->get());
    retarget (chain.envelopeLevel[0], shortRampSeconds, envelope1Parameters->level->get());
    retarget (chain.envelopeLevel[1], shortRampSeconds, envelope2Parameters->level->get());
    retarget (chain.lfoPulseWidth, shortRampSeconds, lfo->pulsewidth->get());
    retarget (chain.lfoFrequency, shortRampSeconds, lfo->frequency->get());
    retarget (chain.lfoLevel, shortRampSeconds, lfo->level->get());

    // The shape ramps are never cut short.
    chain.shape[0].setTargetValue (oscillator1->shape->get());
    chain.shape[1].setTargetValue (oscillator2->shape->get());
}

//==============================================================================
namespace
{
    // The amounts that both groups of destinations offer. The two overloads below add what only
    // their own group has, and leave the other group's fields of source as the caller passed them.
    template <typename Destinations>
    void readSharedSource (modulation::Source& source, BoolParam* power, Destinations& d) noexcept
    {
        source.on = power->get();
        source.transpose = d.oscillatorsTranspose->get();
        source.transposeTo[0] = d.oscillator1Transpose->get();
        source.transposeTo[1] = d.oscillator2Transpose->get();
        source.transposeTo[2] = d.oscillator3Transpose->get();
        source.cutoff = d.filterCutoff->get();
    }

    void readSource (modulation::Source& source, BoolParam* power, DestinationsP& d) noexcept
    {
        readSharedSource (source, power, d);
        source.shape = d.oscillatorsShape->get();
        source.shapeTo[0] = d.oscillator1Shape->get();
        source.shapeTo[1] = d.oscillator2Shape->get();
        source.lfoFrequency = d.lfoFrequency->get();
        source.lfoLevel = d.lfoLevel->get();
    }

    void readSource (modulation::Source& source, BoolParam* power, DestinationsQ& d) noexcept
    {
        readSharedSource (source, power, d);
        source.phase = d.oscillatorsPhase->get();
        source.phaseTo[0] = d.oscillator1Phase->get();
        source.phaseTo[1] = d.oscillator2Phase->get();
        source.phaseTo[2] = d.oscillator3Phase->get();
        source.envelopesLevel = d.envelopesLevel->get();
        source.envelopeLevelTo[0] = d.envelope1Level->get();
        source.envelopeLevelTo[1] = d.envelope2Level->get();
    }
}

// Takes one snapshot of the parameters per block. The code that runs per sample then works on
// plain values, and a parameter that changes during the block takes effect at the next one. Ramped
// parameters are not read here but in retargetSmoothedValues.
void Voice::readSettings (Settings& s) noexcept
{
    readSource (s.velocity, velocity->power, *velocity);
    readSource (s.aftertouch, aftertouch->power, *aftertouch);
    readSource (s.controller1, controller1->power, *controller1);
    readSource (s.controller2, controller2->power, *controller2);
    readSource (s.envelope2, envelope2Parameters->power, *envelope2Parameters);
    readSource (s.lfo, lfo->power, *lfo);

    auto readEnvelope = [] (EnvelopeControls& c)
    {
        return Settings::Envelope { c.power->get(), c.attack->get(), c.decay->get(), c.sustain->get(), c.release->get() };
    };
    s.envelopes[0] = readEnvelope (*envelope1Parameters);
    s.envelopes[1] = readEnvelope (*envelope2Parameters);

    // The choice's index is cast straight to the enum, so both must list their entries in the same
    // order.
    auto waveform = [] (ChoiceParam* c) { return (dsp::OscillatorWaveform) c->getIndex(); };
    auto waveshaper = [] (ChoiceParam* c) { return (dsp::Waveshaper) c->getIndex(); };
    s.oscillators[0] = { oscillator1->power->get(), oscillator1->octave->get(), waveform (oscillator1->waveform),
                         waveshaper (oscillator1->waveshaper), glide->oscillator1->get() };
    s.oscillators[1] = { oscillator2->power->get(), oscillator2->octave->get(), waveform (oscillator2->waveform),
                         waveshaper (oscillator2->waveshaper), glide->oscillator2->get() };
    // Oscillator 3 has no waveshaper: runPitchedOscillator takes its plain wave.
    s.oscillators[2] = { oscillator3->power->get(), oscillator3->octave->get(), waveform (oscillator3->waveform),
                         dsp::noShaper, glide->oscillator3->get() };
    s.noiseOn = oscillator4->power->get();
    s.voicingTranspose = voicing->transpose->get();

    auto& l = s.lfoSettings;
    l.wave = (dsp::LfoWaveform) lfo->waveform->getIndex();
    l.unipolar = lfo->amplitudeType->getIndex() == dsp::lfoUnipolar;
    l.fadeIn = lfo->fadeIn->get();
    l.resetPoint = lfo->resetPoint->get();
    l.synchronize = lfo->synchronize->get();
    l.reset = lfo->reset->get();

    // Relaxed order is enough because no other data depends on this value. tempoSource must be set
    // before the first render. An infinite tempo, or one that is not a number, is replaced by 120.
    const auto tempo = tempoSource->load (std::memory_order_relaxed);
    l.tempo = std::isfinite (tempo) ? tempo : 120.0f;
    l.setFadeInStep (getSampleRate());

    s.filterOn = filter->power->get();
    s.keyfollow = filter->keyfollow->get();
    s.backward = filter->backward->get();
    s.filterType = (dsp::FilterType) filter->type->getIndex();
    s.toFilter[0] = filter->oscillator1->get();
    s.toFilter[1] = filter->oscillator2->get();
    s.toFilter[2] = filter->oscillator3->get();
    s.toFilter[3] = filter->oscillator4->get();
}

//==============================================================================
float Voice::envelopeLevel (ChainState& st, modulation::Sums& sums, int index) noexcept
{
    return clampf (st.envelopeLevel[index].getNextValue() + modulation::percent (modulation::take (sums.envelopeLevel[index])),
                   0.0f, 1.0f);
}

float Voice::envelopeGain (ChainState& st, int index, float levelValue, float envelopeOutput) noexcept
{
    const auto factor = index == 0 ? st.velocityFactor1 : st.velocityFactor2;
    const auto offset = (float) ((index == 0 ? st.velocityOffset1 : st.velocityOffset2) * 0.99);

    if (index == 0)
        st.velocityOffset1 = offset;
    else
        st.velocityOffset2 = offset;

    return clampf ((factor - offset) * (envelopeOutput * levelValue), 0.0f, 1.0f);
}

// The LFO's own level and frequency sums are used before its output is added to sums. Amounts for
// the oscillators and the filter arrive in the same sample, because those units run later, while
// amounts for the envelope levels wait for the next one.
void Voice::runLfo (ChainState& st, modulation::Sums& sums, const Settings& s, bool envelope1Attacking) noexcept
{
    const auto levelModulation = modulation::percent (modulation::take (sums.lfoLevel));
    const auto f = (float) std::clamp ((double) st.lfoFrequency.getNextValue() + (double) modulation::take (sums.lfoFrequency), 0.01, 100.0);
    const auto w = clampf (st.lfoPulseWidth.getNextValue(), 0.0f, 1.0f);
    const auto level = clampf (st.lfoLevel.getNextValue() + levelModulation, 0.0f, 1.0f);

    st.lfoOutput = st.lfoBlock.process (s.lfoSettings, f, w, level, st.noteStarted, envelope1Attacking, getSampleRate(), random,
                                     *lfoRandomValue);
    s.lfo.addTo (sums, st.lfoOutput);
}

// Moves each ramp one step, so it may run once per sample. The sum of parameter and modulation is
// clamped, not each part: a transpose of 20 plus 10 of modulation stops at 24 for oscillator 1 and
// reaches 30 for the others. Index 2 has no shape and must not touch the shape arrays, which hold
// two entries.
Voice::OscillatorInputs Voice::oscillatorInputs (ChainState& st, modulation::Sums& sums, int n) noexcept
{
    const auto limit = n == 0 ? 24.0f : 64.0f;

    OscillatorInputs in;
    in.transpose = clampf (st.transpose[n].getNextValue() + modulation::take (sums.transpose[n]), -limit, limit);
    in.phaseOffset = clampf (st.phase[n].getNextValue() + modulation::percent (modulation::take (sums.phase[n])), 0.0f, 1.0f);
    in.shape = n < 2 ? clampf (st.shape[n].getNextValue() + modulation::percent (modulation::take (sums.shape[n])), 0.0f, 1.0f)
                     : 0.0f;
    in.level = clampf (st.level[n].getNextValue(), 0.0f, 1.0f);
    return in;
}

template <typename E>
float Voice::oscillatorIncrement (ChainState& st, const Settings& s, int n, float transposeValue) noexcept
{
    return E::oscillators (st)[n].targetIncrement (s.oscillators[n].octave, transposeValue, st.pitchBend,
                                              s.voicingTranspose, st.noteAngleDelta);
}

template <typename E>
float Voice::runPitchedOscillator (ChainState& st, const Settings& s, int n, const OscillatorInputs& in,
                                   float increment, float sampleRate) noexcept
{
    const auto& o = s.oscillators[n];
    auto& oscillators = E::oscillators (st);
    auto& oscillator = oscillators[n];
    oscillator.advance (increment, o.glide && st.glideTime > 0.0f, st.glideTime, sampleRate);

    float out;

    if (n < 2)
    {
        out = oscillator.shapedWave (o.waveform, o.waveshaper, in.phaseOffset, in.shape, n, [&] (int partner)
        {
            // Clean's partners offer their naive value and steps for phase modulation too.
            if constexpr (std::is_same_v<E, CleanEngine>)
                return oscillators[partner].partnerValues (s.oscillators[partner].on);
            else
                return std::pair { s.oscillators[partner].on, oscillators[partner].output };
        });
    }
    else
    {
        out = oscillator.plainWave (o.waveform, in.phaseOffset);
    }

    return in.level * out;
}

float Voice::runNoise (ChainState& st, float levelValue) noexcept
{
    // Maps 0 to 1 onto -1 to 1: 0.25 becomes -0.5. One number is drawn per sample from the
    // generator that the LFO is also given, which is why renderNextBlock cares about the order of
    // the draws.
    st.noiseOutput = (float) (random.nextFloat() * 2.0 - 1.0);
    return levelValue * st.noiseOutput;
}

// Each signal goes to exactly one of the two sums. With the filter off nothing is lost, since
// writeOutput adds filterInput to direct unchanged.
void Voice::mixSignals (const Settings& s, const float (&signal)[4], float& direct, float& filterInput) noexcept
{
    direct = 0.0f;
    filterInput = 0.0f;

    #pragma GCC unroll 4
    for (int n = 0; n < 4; ++n)
    {
        if (s.toFilter[n])
            filterInput += signal[n];
        else
            direct += signal[n];
    }
}

// Keyfollow sees the played key with bend and the voicing's transpose, but not the octave or
// transpose of a single oscillator: key 60 bent up by 2 and transposed by -12 counts as 50.
FilterInputs Voice::filterInputs (ChainState& st, modulation::Sums& sums, const Settings& s) noexcept
{
    const auto key = st.noteNumber + st.pitchBend + s.voicingTranspose;
    return st.filterControls.inputs (st.mix.getNextValue(), st.drive.getNextValue(), st.resonance.getNextValue(),
                                     st.cutoff.getNextValue(), modulation::take (sums.cutoff), s.keyfollow, key);
}

template <typename Envelope>
void Voice::setEnvelopeTimes (ChainState& st, int index, Envelope& envelope, const Settings::Envelope& e) noexcept
{
    auto seconds = [] (float ms) { return clampf ((float) (ms * 0.001), 0.0f, 50.0f); };
    auto& settings = st.envelopeSettings[index];

    envelope.setParameters (settings.attack (e.attack, seconds), settings.decay (e.decay, seconds),
                            clampf (e.sustain, 0.0f, 1.0f), settings.release (e.release, seconds));
}

//==============================================================================
bool Voice::inputsHoldStill (const ChainState& st, const Settings& s) const noexcept
{
    for (auto* source : { &s.velocity, &s.aftertouch, &s.controller1, &s.controller2, &s.envelope2, &s.lfo })
        if (source->modulates())
            return false;

    // A sum left over from the last call (the LFO's envelope-level amount arrives one sample
    // late) is still to be used.
    const modulation::Sums empty {};

    // Compares bytes, so a sum of -0.0 counts as not empty, which merely selects the slower path.
    if (std::memcmp (&st.sums, &empty, sizeof (empty)) != 0)
        return false;

    // Ramps start only at the beginning of a call, so none can start within this one.
    auto ramping = [] (const auto& smoothers)
    {
        return std::any_of (std::begin (smoothers), std::end (smoothers), [] (auto& v) { return v.isSmoothing(); });
    };

    return ! (ramping (st.transpose) || ramping (st.phase) || ramping (st.shape) || ramping (st.level)
              || ramping (st.envelopeLevel) || st.cutoff.isSmoothing() || st.resonance.isSmoothing()
              || st.drive.isSmoothing() || st.mix.isSmoothing());
}

template <typename E>
void Voice::computeSteadyInputs (ChainState& st, const Settings& s, SampleInputs& in) noexcept
{
    for (int n = 0; n < 3; ++n)
    {
        if (s.oscillators[n].on)
        {
            in.oscillators[n] = oscillatorInputs (st, st.sums, n);
            in.targetIncrements[n] = oscillatorIncrement<E> (st, s, n, in.oscillators[n].transpose);
        }
    }

    in.noiseLevel = clampf (st.level[3].getNextValue(), 0.0f, 1.0f);
    in.envelopeLevels[0] = envelopeLevel (st, st.sums, 0);
    in.envelopeLevels[1] = envelopeLevel (st, st.sums, 1);

    if (s.filterOn)
        in.filter = filterInputs (st, st.sums, s);
}

void Voice::startSampleSums (modulation::Sums& sums, const ChainState& st, const Settings& s, const SampleInputs& k) noexcept
{
    // Every sum but the envelope levels starts the sample at zero, so the four held sources
    // give the same sums every sample. The envelope levels carry the LFO's amount from the
    // last sample and take the held sources' amounts on top, in order.
    const float carried[2] = { sums.envelopeLevel[0], sums.envelopeLevel[1] };
    sums = k.heldSums;
    sums.envelopeLevel[0] = carried[0];
    sums.envelopeLevel[1] = carried[1];

    // These come after the carried amount because floating-point addition depends on its order,
    // and before envelopeLevel uses the sums.
    if (s.aftertouch.on)   s.aftertouch.addToEnvelopeLevels (sums, st.pressureAmount);
    if (s.controller2.on)  s.controller2.addToEnvelopeLevels (sums, st.controller2Amount);
}

template <typename E>
void Voice::takeEnvelopeOutputs (ChainState& st, const Settings& s, EnvelopeStep& step) noexcept
{
    auto& envelope1 = E::envelope1 (st);
    auto& envelope2 = E::envelope2 (st);

    // An envelope that is off rests idle; with envelope 1 off the note ends at once.
    if (! s.envelopes[0].on) envelope1.reset();
    if (! s.envelopes[1].on) envelope2.reset();

    step.output[0] = envelope1.getOutput();
    step.output[1] = envelope2.getOutput();
    step.envelope1Attacking = envelope1.getState() == AdsrEnvelope::attackState;
}

template <typename E>
void Voice::endFadedReleases (ChainState& st, EnvelopeStep& step) noexcept
{
    auto& envelope1 = E::envelope1 (st);
    auto& envelope2 = E::envelope2 (st);

    // A release that has faded out ends; when envelope 1's does, so does the note.
    step.faded[0] = E::releaseEndsAtThreshold && envelope1.isReleasing() && envelope1.getOutput() <= 0.005f;

    if (step.faded[0])
        envelope1.reset();

    step.last = envelope1.isIdle();

    if (step.last)
        return;

    step.faded[1] = E::releaseEndsAtThreshold && envelope2.isReleasing() && envelope2.getOutput() <= 0.005f;

    if (step.faded[1])
        envelope2.reset();
}

template <typename E>
void Voice::advanceEnvelopes (ChainState& st, const Settings& s) noexcept
{
    if (s.envelopes[0].on) E::envelope1 (st).getNextSample();
    if (s.envelopes[1].on) E::envelope2 (st).getNextSample();
}

template <typename E, bool steady, bool staged>
float Voice::runModulation (ChainState& st, modulation::Sums& sums, const Settings& s, const SampleInputs& k,
                            const EnvelopeStep& step) noexcept
{
    if (! steady)
        startSampleSums (sums, st, s, k);

    float gain = 0.0f;

    // The staged rendering has taken the envelopes' outputs (and reset those that are off)
    // before; one sample at a time they are read here.
    if (s.envelopes[0].on)
    {
        gain = envelopeGain (st, 0, steady ? k.envelopeLevels[0] : envelopeLevel (st, sums, 0),
                             staged ? step.output[0] : E::envelope1 (st).getOutput());
    }
    else
    {
        if (! staged)
            E::envelope1 (st).reset();

        sums.envelopeLevel[0] = 0.0f;
    }

    if (s.envelopes[1].on)
    {
        st.modulationValue2 = envelopeGain (st, 1, steady ? k.envelopeLevels[1] : envelopeLevel (st, sums, 1),
                                            staged ? step.output[1] : E::envelope2 (st).getOutput());

        if (! steady)
            s.envelope2.addTo (sums, st.modulationValue2);
    }
    else
    {
        if (! staged)
            E::envelope2 (st).reset();

        sums.envelopeLevel[1] = 0.0f;
    }

    if (s.lfo.on)
    {
        runLfo (st, sums, s, staged ? step.envelope1Attacking : E::envelope1 (st).getState() == AdsrEnvelope::attackState);
    }
    else
    {
        sums.lfoFrequency = 0.0f;
        sums.lfoLevel = 0.0f;
    }

    return gain;
}

// Clears velocity offsets that no longer matter. An envelope that has just faded needs no
// transition, and a remainder of up to 0.005 is dropped, since shrinking by 1 percent per sample
// would never reach 0 by itself.
void Voice::endModulationSample (ChainState& st, const EnvelopeStep& step) noexcept
{
    if (step.faded[0])
        st.velocityOffset1 = 0.0f;

    // The sample that ends the note leaves the rest as it is.
    if (step.last)
        return;

    if (step.faded[1])
        st.velocityOffset2 = 0.0f;

    if (std::abs (st.velocityOffset1) <= 0.005f) st.velocityOffset1 = 0.0f;
    if (std::abs (st.velocityOffset2) <= 0.005f) st.velocityOffset2 = 0.0f;

    st.lfoBlock.wrapPhase();
}

template <typename E, bool steady>
void Voice::runOscillators (ChainState& st, modulation::Sums& sums, const Settings& s, const SampleInputs& k,
                            float sampleRate, float& direct, float& filterInput) noexcept
{
    float signal[4];

    #pragma GCC unroll 4
    for (int n = 0; n < 3; ++n)
    {
        if (s.oscillators[n].on)
        {
            const auto in = steady ? k.oscillators[n] : oscillatorInputs (st, sums, n);
            const auto increment = steady ? k.targetIncrements[n] : oscillatorIncrement<E> (st, s, n, in.transpose);
            signal[n] = runPitchedOscillator<E> (st, s, n, in, increment, sampleRate);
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

    signal[3] = s.noiseOn ? runNoise (st, steady ? k.noiseLevel : clampf (st.level[3].getNextValue(), 0.0f, 1.0f)) : 0.0f;
    mixSignals (s, signal, direct, filterInput);
}

template <typename E>
void Voice::wrapOscillatorPhases (ChainState& st) noexcept
{
    #pragma GCC unroll 4
    for (auto& o : E::oscillators (st))
        o.wrapPhase();
}

// The gain is applied after the filter, so the filter keeps receiving the full signal while
// envelope 1 closes. filterSettings is read only when the filter is on and the inputs move; in the
// other cases its contents are not set. With the filter off its state stays where it was.
template <bool steady>
void Voice::writeOutput (ChainState& st, const Settings& s, const SampleInputs& k, const FilterInputs* filterSettings,
                         const float* directs, const float* filterIns, const float* gains, float* out, int numSamples) noexcept
{
    // Kept in a local, the integrators stay in registers.
    auto filterStages = st.filterStages;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto filterOutput = s.filterOn ? FilterControls::process (filterStages, s.filterType, s.backward,
                                                                        steady ? k.filter : filterSettings[i], filterIns[i])
                                             : filterIns[i];
        out[i] = gains[i] * (directs[i] + filterOutput);
    }

    st.filterStages = filterStages;
}

template <typename E>
void Voice::endNote (ChainState& st) noexcept
{
    clearCurrentNote();
    st.noteAngleDelta = 0.0f;
    for (auto& o : E::oscillators (st))
        o.endNote();
}

template <typename E, bool steady>
int Voice::renderSamples (ChainState& st, const Settings& s, const SampleInputs& k, float* out, int numSamples) noexcept
{
    const auto sampleRate = (float) getSampleRate();

    // The filter and the output run in a second pass over the chunk. The filter's chain from
    // one sample to the next then overlaps with the oscillators' instead of waiting for it.
    float directs[chunkSize], filterIns[chunkSize], gains[chunkSize];
    FilterInputs filterSettings[steady ? 1 : chunkSize];
    auto rendered = numSamples;
    auto noteEnds = false;

    for (int i = 0; i < numSamples; ++i)
    {
        EnvelopeStep step;
        const auto gain = runModulation<E, steady, false> (st, st.sums, s, k, step);
        runOscillators<E, steady> (st, st.sums, s, k, sampleRate, directs[i], filterIns[i]);
        gains[i] = gain;

        if (! s.filterOn)
            st.sums.cutoff = 0.0f;
        else if (! steady)
            filterSettings[i] = filterInputs (st, st.sums, s);

        endFadedReleases<E> (st, step);
        endModulationSample (st, step);

        if (step.last)
        {
            rendered = i + 1;
            noteEnds = true;
            break;
        }

        wrapOscillatorPhases<E> (st);
        advanceEnvelopes<E> (st, s);
    }

    writeOutput<steady> (st, s, k, filterSettings, directs, filterIns, gains, out, rendered);

    if (noteEnds)
        endNote<E> (st);

    return rendered;
}

template <typename E>
int Voice::renderInPasses (ChainState& st, const Settings& s, const SampleInputs& k, float* out, int numSamples) noexcept
{
    const auto sampleRate = (float) getSampleRate();

    // Envelopes: their stages depend on nothing else in the chain.
    EnvelopeStep steps[chunkSize];
    auto rendered = numSamples;
    auto noteEnds = false;

    for (int i = 0; i < numSamples; ++i)
    {
        takeEnvelopeOutputs<E> (st, s, steps[i]);
        endFadedReleases<E> (st, steps[i]);

        if (steps[i].last)
        {
            rendered = i + 1;
            noteEnds = true;
            break;
        }

        advanceEnvelopes<E> (st, s);
    }

    // Modulation: envelope gains, envelope 2 as a source and the LFO. What each sample leaves
    // in the sums is kept for the oscillators and the filter.
    modulation::Sums sampleSums[chunkSize];
    float gains[chunkSize];

    // Kept in a local, the sums stay in registers.
    auto sums = st.sums;

    for (int i = 0; i < rendered; ++i)
    {
        gains[i] = runModulation<E, false, true> (st, sums, s, k, steps[i]);

        // The oscillators and the filter empty their sums later in the sample.
        sampleSums[i] = sums;
        endModulationSample (st, steps[i]);
    }

    // Only the envelope levels carry over to the next sample.
    for (int n = 0; n < 3; ++n)
        sums.transpose[n] = sums.phase[n] = 0.0f;

    sums.shape[0] = sums.shape[1] = 0.0f;
    sums.cutoff = 0.0f;
    st.sums = sums;

    // Oscillators.
    float directs[chunkSize], filterIns[chunkSize];

    for (int i = 0; i < rendered; ++i)
    {
        runOscillators<E, false> (st, sampleSums[i], s, k, sampleRate, directs[i], filterIns[i]);
        wrapOscillatorPhases<E> (st);
    }

    // Filter and output.
    FilterInputs filterSettings[chunkSize];

    if (s.filterOn)
        for (int i = 0; i < rendered; ++i)
            filterSettings[i] = filterInputs (st, sampleSums[i], s);

    writeOutput<false> (st, s, k, filterSettings, directs, filterIns, gains, out, rendered);

    if (noteEnds)
        endNote<E> (st);

    return rendered;
}

void Voice::switchEngine (ChainState& st, int newEngine) noexcept
{
    if (newEngine == engine::choice::cleanEngine)
    {
        st.cleanEnvelope1.takeOver (st.envelope1);
        st.cleanEnvelope2.takeOver (st.envelope2);

        // The band-limited oscillator starts its history afresh from the phase and the glide.
        for (int n = 0; n < 3; ++n)
        {
            auto& clean = st.cleanOscillators[n];
            clean.endNote();
            clean.phase = st.oscillators[n].phase;
            clean.glide = st.oscillators[n].glide;
            clean.output = st.oscillators[n].output;
        }
    }
    else
    {
        st.envelope1 = st.cleanEnvelope1.toClassic();
        st.envelope2 = st.cleanEnvelope2.toClassic();
        st.envelope1.prepare ((float) getSampleRate());
        st.envelope2.prepare ((float) getSampleRate());

        for (int n = 0; n < 3; ++n)
        {
            st.oscillators[n].phase = st.cleanOscillators[n].phase;
            st.oscillators[n].glide = st.cleanOscillators[n].glide;
            st.oscillators[n].output = st.cleanOscillators[n].output;
        }
    }

    // The times the hand-over leaves are set again at the next call that renders (an
    // envelope that is off is not advanced until it is on again and has them).
    st.activeEngine = newEngine;
}

void Voice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    retargetSmoothedValues();

    // The engine changes only between calls, never within one.
    const auto engine = engineParameter != nullptr ? engineParameter->getIndex() : (int) engine::choice::classicEngine;

    if (engine != chain.activeEngine)
        switchEngine (chain, engine);

    if (chain.noteAngleDelta == 0.0f || numSamples <= 0)
        return;

    withEngine (chain.activeEngine, [&] (auto e)
    {
        renderWith<decltype (e)> (chain, outputBuffer, startSample, numSamples);
    });
}

template <typename E>
void Voice::renderWith (ChainState& voiceState, juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    Settings settings;
    readSettings (settings);

    auto st = voiceState;

    // Envelope times are parameters, not ramps: set once for the call.
    if (settings.envelopes[0].on)
        setEnvelopeTimes (st, 0, E::envelope1 (st), settings.envelopes[0]);

    if (settings.envelopes[1].on)
        setEnvelopeTimes (st, 1, E::envelope2 (st), settings.envelopes[1]);

    SampleInputs inputs {};
    const auto steady = inputsHoldStill (st, settings);

    if (steady)
    {
        computeSteadyInputs<E> (st, settings, inputs);
    }
    else
    {
        // Velocity, aftertouch and the controllers hold their values for the call; their
        // envelope-level amounts are added per sample, after the LFO's carried one.
        auto& held = inputs.heldSums;
        if (settings.velocity.on)     settings.velocity.addToAllButEnvelopeLevels (held, st.noteVelocity);
        if (settings.aftertouch.on)   settings.aftertouch.addToAllButEnvelopeLevels (held, st.pressureAmount);
        if (settings.controller1.on)  settings.controller1.addToAllButEnvelopeLevels (held, st.controller1Amount);
        if (settings.controller2.on)  settings.controller2.addToAllButEnvelopeLevels (held, st.controller2Amount);
    }

    // The random LFO and the noise draw from one generator in the order of the samples, which
    // only the single pass keeps.
    const auto inPasses = stagedRendering && ! (settings.lfo.on && settings.lfoSettings.wave == dsp::lfoRandom && settings.noiseOn);

    // The samples go through a buffer of this frame: stores into the host's buffer could,
    // as far as the compiler knows, change the state, which would then be reloaded every sample.
    float chunk[chunkSize];

    for (int done = 0; done < numSamples;)
    {
        const auto length = std::min (chunkSize, numSamples - done);
        const auto rendered = steady ? renderSamples<E, true> (st, settings, inputs, chunk, length)
                            : inPasses ? renderInPasses<E> (st, settings, inputs, chunk, length)
                                       : renderSamples<E, false> (st, settings, inputs, chunk, length);

        for (int ch = 0; ch < outputBuffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::add (outputBuffer.getWritePointer (ch, startSample + done), chunk, rendered);

        // The note has ended: within the chunk, or on its last sample, after which the next
        // chunk must not render on.
        if (rendered < length || st.noteAngleDelta == 0.0f)
            break;

        done += length;
    }

    voiceState = st;
}
