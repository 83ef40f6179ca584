#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <vector>

// Scale files (.scl) and keyboard mappings (.kbm), and the per-key table the engine plays from.
// Parsing runs off the audio thread; the audio thread only ever reads a finished Table.
namespace tuning
{
    // A scale: its description and the pitch of each degree above 1/1 in cents, the last being
    // the period. Degrees need not rise: the file's order is kept.
    struct Scale
    {
        juce::String description;
        std::vector<double> cents;
    };

    // Which key plays which degree, and which key sounds at which frequency.
    struct KeyboardMapping
    {
        int size = 0;                       // 0: every key is the next degree
        int firstNote = 0, lastNote = 127;
        int middleNote = 60;                // the key that plays the map's first entry
        int referenceNote = 60;
        double referenceFrequency = 0.0;
        int periodDegree = 0;               // degrees one repetition of the map moves
        std::vector<int> map;               // degree per entry; unmappedKey for "x"
    };

    constexpr int unmappedKey = -1;

    // 440 Hz nine semitones down: note 60 without a mapping, so that a 12-note equal scale plays
    // exactly the equal-tempered keyboard.
    double standardMiddleFrequency();

    // Twelve equal steps of 100 cents to the octave: the scale a mapping alone plays.
    Scale standardScale();

    // Without a mapping: note 60 plays degree 0 at standardMiddleFrequency(), one degree per key.
    KeyboardMapping standardMapping();

    // Guards against hostile files: what any real file stays far below.
    constexpr int maximumFileBytes = 1 << 20;
    constexpr int maximumNoteCount = 16384;
    constexpr int maximumMapSize = 16384;
    constexpr double maximumCents = 100000.0;   // about 83 octaves either way

    // Keys whose tuned frequency lands outside this range stay silent: below it no cycle would
    // finish in a note's lifetime, above it the voice's own rate would fold it back.
    constexpr double lowestFrequency = 1.0;
    constexpr double highestFrequency = 30000.0;

    // On failure the message names the file and the line: "name.scl, line 7: '3/0' is not a ratio".
    juce::Result parseScale (const juce::String& text, const juce::String& fileName, Scale& result);
    juce::Result parseKeyboardMapping (const juce::String& text, const juce::String& fileName, KeyboardMapping& result);

    // What the voice and the note memory need for every MIDI key, precomputed.
    struct Table
    {
        std::array<double, 128> frequency {};
        std::array<float, 128> pitch {};        // in semitones on the MIDI note scale (69 = 440 Hz)
        std::array<bool, 128> mapped {};
    };

    // Fails (with the mapping's file name) when the mapping's reference key plays no degree.
    juce::Result makeTable (const Scale&, const KeyboardMapping&, const juce::String& mappingName, Table& result);
}
