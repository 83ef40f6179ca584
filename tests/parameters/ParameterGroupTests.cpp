// The groups are bound to the parameters by ID; the voice and the panels read them through
// these members, so each must point at the parameter of its ID and kind.
#include <gtest/gtest.h>
#include <vector>
#include "plugin/PluginProcessor.h"
#include "ProcessorFixtures.h"

TEST (ParameterGroups, EveryMemberPointsAtTheParameterOfItsId)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        ScopedWrapperType scope (wrapper);
        MorvellaAudioProcessor p;

        struct Member { juce::RangedAudioParameter* parameter; int id; };
        const Member members[] = {
            // VoicingParameters
            { p.voicingParameters.transpose, 1 }, { p.voicingParameters.legato, 2 },
            // GlideParameters
            { p.glideParameters.mode, 3 }, { p.glideParameters.time, 4 }, { p.glideParameters.oscillator1, 5 },
            { p.glideParameters.oscillator2, 6 }, { p.glideParameters.oscillator3, 7 },
            // Oscillator1Parameters
            { p.oscillator1Parameters.power, 8 }, { p.oscillator1Parameters.octave, 9 },
            { p.oscillator1Parameters.transpose, 10 }, { p.oscillator1Parameters.phase, 11 },
            { p.oscillator1Parameters.waveform, 12 }, { p.oscillator1Parameters.waveshaper, 13 },
            { p.oscillator1Parameters.shape, 14 }, { p.oscillator1Parameters.level, 15 },
            // Oscillator2Parameters
            { p.oscillator2Parameters.power, 16 }, { p.oscillator2Parameters.octave, 17 },
            { p.oscillator2Parameters.transpose, 18 }, { p.oscillator2Parameters.phase, 19 },
            { p.oscillator2Parameters.waveform, 20 }, { p.oscillator2Parameters.waveshaper, 21 },
            { p.oscillator2Parameters.shape, 22 }, { p.oscillator2Parameters.level, 23 },
            // Oscillator3Parameters
            { p.oscillator3Parameters.power, 24 }, { p.oscillator3Parameters.octave, 25 },
            { p.oscillator3Parameters.transpose, 26 }, { p.oscillator3Parameters.phase, 27 },
            { p.oscillator3Parameters.waveform, 28 }, { p.oscillator3Parameters.level, 29 },
            // Oscillator4Parameters
            { p.oscillator4Parameters.power, 30 }, { p.oscillator4Parameters.level, 31 },
            // FilterParameters
            { p.filterParameters.power, 32 }, { p.filterParameters.type, 33 }, { p.filterParameters.cutoff, 34 },
            { p.filterParameters.resonance, 35 }, { p.filterParameters.drive, 36 }, { p.filterParameters.keyfollow, 37 },
            { p.filterParameters.mix, 38 }, { p.filterParameters.oscillator1, 39 },
            { p.filterParameters.oscillator2, 40 }, { p.filterParameters.oscillator3, 41 },
            { p.filterParameters.oscillator4, 42 }, { p.filterParameters.backward, 43 },
            // OutputParameters
            { p.outputParameters.gain, 44 },
            // Envelope1Parameters
            { p.envelope1Parameters.power, 45 }, { p.envelope1Parameters.sensitivity, 46 },
            { p.envelope1Parameters.attack, 47 }, { p.envelope1Parameters.decay, 48 },
            { p.envelope1Parameters.sustain, 49 }, { p.envelope1Parameters.release, 50 },
            { p.envelope1Parameters.level, 51 },
            // Envelope2Parameters
            { p.envelope2Parameters.power, 52 }, { p.envelope2Parameters.sensitivity, 53 },
            { p.envelope2Parameters.attack, 54 }, { p.envelope2Parameters.decay, 55 },
            { p.envelope2Parameters.sustain, 56 }, { p.envelope2Parameters.release, 57 },
            { p.envelope2Parameters.level, 58 }, { p.envelope2Parameters.oscillatorsTranspose, 59 },
            { p.envelope2Parameters.oscillator1Transpose, 60 }, { p.envelope2Parameters.oscillator2Transpose, 61 },
            { p.envelope2Parameters.oscillator3Transpose, 62 }, { p.envelope2Parameters.oscillatorsShape, 63 },
            { p.envelope2Parameters.oscillator1Shape, 64 }, { p.envelope2Parameters.oscillator2Shape, 65 },
            { p.envelope2Parameters.filterCutoff, 66 }, { p.envelope2Parameters.lfoFrequency, 67 },
            { p.envelope2Parameters.lfoLevel, 68 },
            // LFOParameters
            { p.lfoParameters.power, 69 }, { p.lfoParameters.waveform, 70 }, { p.lfoParameters.pulsewidth, 71 },
            { p.lfoParameters.frequency, 72 }, { p.lfoParameters.fadeIn, 73 }, { p.lfoParameters.level, 74 },
            { p.lfoParameters.synchronize, 75 }, { p.lfoParameters.reset, 76 }, { p.lfoParameters.resetPoint, 77 },
            { p.lfoParameters.amplitudeType, 78 }, { p.lfoParameters.oscillatorsTranspose, 79 },
            { p.lfoParameters.oscillator1Transpose, 80 }, { p.lfoParameters.oscillator2Transpose, 81 },
            { p.lfoParameters.oscillator3Transpose, 82 }, { p.lfoParameters.oscillatorsPhase, 83 },
            { p.lfoParameters.oscillator1Phase, 84 }, { p.lfoParameters.oscillator2Phase, 85 },
            { p.lfoParameters.oscillator3Phase, 86 }, { p.lfoParameters.filterCutoff, 87 },
            { p.lfoParameters.envelopesLevel, 88 }, { p.lfoParameters.envelope1Level, 89 },
            { p.lfoParameters.envelope2Level, 90 },
            // PitchwheelParameters
            { p.pitchwheelParameters.pbPlus, 91 }, { p.pitchwheelParameters.pbMinus, 92 },
            // VelocityParameters
            { p.velocityParameters.power, 93 }, { p.velocityParameters.oscillatorsTranspose, 94 },
            { p.velocityParameters.oscillator1Transpose, 95 }, { p.velocityParameters.oscillator2Transpose, 96 },
            { p.velocityParameters.oscillator3Transpose, 97 }, { p.velocityParameters.oscillatorsShape, 98 },
            { p.velocityParameters.oscillator1Shape, 99 }, { p.velocityParameters.oscillator2Shape, 100 },
            { p.velocityParameters.filterCutoff, 101 }, { p.velocityParameters.lfoFrequency, 102 },
            { p.velocityParameters.lfoLevel, 103 },
            // AftertouchParameters
            { p.aftertouchParameters.power, 104 }, { p.aftertouchParameters.oscillatorsTranspose, 105 },
            { p.aftertouchParameters.oscillator1Transpose, 106 }, { p.aftertouchParameters.oscillator2Transpose, 107 },
            { p.aftertouchParameters.oscillator3Transpose, 108 }, { p.aftertouchParameters.oscillatorsPhase, 109 },
            { p.aftertouchParameters.oscillator1Phase, 110 }, { p.aftertouchParameters.oscillator2Phase, 111 },
            { p.aftertouchParameters.oscillator3Phase, 112 }, { p.aftertouchParameters.filterCutoff, 113 },
            { p.aftertouchParameters.envelopesLevel, 114 }, { p.aftertouchParameters.envelope1Level, 115 },
            { p.aftertouchParameters.envelope2Level, 116 },
            // Controller1Parameters
            { p.controller1Parameters.ccNumber, 117 }, { p.controller1Parameters.power, 118 },
            { p.controller1Parameters.oscillatorsTranspose, 119 }, { p.controller1Parameters.oscillator1Transpose, 120 },
            { p.controller1Parameters.oscillator2Transpose, 121 }, { p.controller1Parameters.oscillator3Transpose, 122 },
            { p.controller1Parameters.oscillatorsShape, 123 }, { p.controller1Parameters.oscillator1Shape, 124 },
            { p.controller1Parameters.oscillator2Shape, 125 }, { p.controller1Parameters.filterCutoff, 126 },
            { p.controller1Parameters.lfoFrequency, 127 }, { p.controller1Parameters.lfoLevel, 128 },
            // Controller2Parameters
            { p.controller2Parameters.ccNumber, 129 }, { p.controller2Parameters.power, 130 },
            { p.controller2Parameters.oscillatorsTranspose, 131 }, { p.controller2Parameters.oscillator1Transpose, 132 },
            { p.controller2Parameters.oscillator2Transpose, 133 }, { p.controller2Parameters.oscillator3Transpose, 134 },
            { p.controller2Parameters.oscillatorsPhase, 135 }, { p.controller2Parameters.oscillator1Phase, 136 },
            { p.controller2Parameters.oscillator2Phase, 137 }, { p.controller2Parameters.oscillator3Phase, 138 },
            { p.controller2Parameters.filterCutoff, 139 }, { p.controller2Parameters.envelopesLevel, 140 },
            { p.controller2Parameters.envelope1Level, 141 }, { p.controller2Parameters.envelope2Level, 142 },
            { p.appendedVoicingParameters.notePriority, 143 }, { p.appendedVoicingParameters.engine, 144 },
            { p.appendedVoicingParameters.mpe, 145 }, { p.appendedVoicingParameters.mpeBendRange, 146 },
        };

        ASSERT_EQ ((int) std::size (members), p.getParameters().size());
        for (const auto& m : members)
        {
            SCOPED_TRACE (m.id);
            ASSERT_NE (m.parameter, nullptr);
            EXPECT_EQ (m.parameter, p.getParameters()[m.id - 1]);
            EXPECT_EQ (Parameters::parameterNumber (*m.parameter), m.id);
        }
    }
}

namespace
{
struct ChangeOrder : juce::AudioProcessorParameter::Listener
{
    std::vector<int> ids;
    void parameterValueChanged (int index, float) override { ids.push_back (index + 1); }
    void parameterGestureChanged (int, bool) override {}
};
}

// Saved projects have always been read with Controller 2's power switch (130) before its
// controller number (129); the host and listeners hear of every restored value in that order.
TEST (ParameterGroups, ARestoreTellsEveryValueInTheReadOrder)
{
    MorvellaAudioProcessor p;
    ChangeOrder order;
    for (auto* parameter : p.getParameters())
        parameter->addListener (&order);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("morvellaParameters"), blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    std::vector<int> expected;
    for (int id = 1; id <= 146; ++id)
        expected.push_back (id == 129 ? 130 : id == 130 ? 129 : id);
    EXPECT_EQ (order.ids, expected);

    for (auto* parameter : p.getParameters())
        parameter->removeListener (&order);
}
