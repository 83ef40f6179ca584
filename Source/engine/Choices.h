#pragma once

// The entries of the choice parameters as the engine compares them: an enumerator is its
// entry's index in the parameter's list and the last one the list's length. The parameter
// catalogue makes its lists from these and checks their lengths when it compiles.
namespace engine::choice
{
    enum OscillatorWaveform { sineWave, triangleWave, sawtoothWave, squareWave, numOscillatorWaveforms };
    enum LfoWaveform { lfoSine, lfoTriangle, lfoRampUp, lfoRampDown, lfoSquare, lfoRandom, numLfoWaveforms };
    // Both oscillators' lists: "first" is the other shaped oscillator, "third" oscillator 3.
    enum Waveshaper { noShaper, basicShaper, synchronizeShaper, pulsewidthShaper, firstPhaseModulation,
                      thirdPhaseModulation, firstRingModulation, thirdRingModulation, numWaveshapers };
    enum FilterType { lowpass24, lowpass12, bandpass12, highpass12, numFilterTypes };
    enum GlideMode { glideAlways, glideLegato, numGlideModes };
    enum LfoAmplitudeType { lfoBipolar, lfoUnipolar, numLfoAmplitudeTypes };
    enum NotePriority { priorityLast, priorityLow, priorityHigh, priorityFirst, numNotePriorities };
    enum Engine { classicEngine, cleanEngine, numEngines };
}
