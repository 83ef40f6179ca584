#pragma once

#include <juce_core/juce_core.h>
#include <vector>
#include "engine/Choices.h"

// The one place where every parameter's number, name, kind, range and default is fixed.
namespace ParameterCatalogue
{
    constexpr int numParameters = 146;

    enum class Kind { floatSimple, floatShaped, integer, boolean, choice };

    // Choice lists, in the order of the processor's members.
    enum ChoiceList { oscillatorWaveforms, lfoWaveforms, oscillator1Waveshapers, oscillator2Waveshapers,
                      filterTypes, glideModes, lfoAmplitudeTypes, notePriorities, engines, numChoiceLists, noList = -1 };

    // The entries of each list as the engine compares them: an enumerator is its entry's index
    // and the last one the list's length (a test holds them to choices()).
    namespace choice = engine::choice;

    struct Entry
    {
        int id;
        juce::String name;
        Kind kind;
        float minimum, maximum, defaultValue;
        float skew;       // shaped floats only
        int choiceList;   // choice parameters only
        // What the plain value counts ("Hz", "ms", "dB", "%", "semitones", "octaves"), or empty
        // for a share of a range, a switch or a choice. For scripts and datasets only: hosts get
        // no label, and show the values as they always have.
        const char* unit = "";
    };

    // Entry for a parameter number 1..numParameters.
    const Entry& entry (int id);

    juce::StringArray choices (int list);

    // The IDs in the order a saved state is read back, which is the order in which the host
    // and every listener hear of the restored values: ID order, except that Controller 2's
    // power switch (130) has always been read just before its controller number (129).
    const std::vector<int>& stateReadOrder();

    // The sixteen groups in processor order, each a run of consecutive IDs. Hosts show them as
    // folders (VST3 units, LV2 port groups). The ID only names the folder; its two-digit
    // prefix keeps hosts that sort folders by URI text in panel order. The note priority came
    // after the 142 that hosts and projects already knew by index: it stands last in a folder
    // of its own under the Voicing name, so that no earlier parameter moves.
    struct Group
    {
        const char* id;
        const char* name;
        int firstId, lastId;
    };

    constexpr int numGroups = 17;
    const Group& group (int index);
}
