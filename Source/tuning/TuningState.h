#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include "tuning/Tuning.h"

namespace tuning
{
    // The tuning in use: the texts of a scale file (.scl) and a keyboard mapping (.kbm), their
    // names, the description the menu shows, and the table built from them, handed to whoever
    // plays it. Any thread but the audio thread, which only ever sees the finished tables.
    class TuningState
    {
    public:
        struct Files
        {
            juce::String sclText, kbmText, sclName, kbmName;
        };

        // Receives each new table (null: standard tuning), one call at a time, in the order the
        // tunings were set.
        using Player = std::function<void (std::unique_ptr<Table>)>;

        explicit TuningState (Player player);

        // The names only label messages and the menu. An empty scale is twelve equal steps, an
        // empty mapping puts degree 0 on note 60 at 261.6256 Hz, and both empty is standard
        // tuning. A text that does not parse changes nothing and the result names its file and line.
        juce::Result set (const juce::String& sclText, const juce::String& kbmText,
                          const juce::String& sclName, const juce::String& kbmName);
        juce::Result setScale (const juce::String& sclText, const juce::String& sclName);     // keeps the mapping
        juce::Result setMapping (const juce::String& kbmText, const juce::String& kbmName);   // keeps the scale
        void reset();

        bool isStandard() const;

        // "12 equal steps, A4 at 440 Hz" for standard tuning, or the scale's description (its file
        // name when it has none) and the mapping's file name.
        juce::String getDescription() const;

        Files getFiles() const;

        // The files' texts travel in the state as child elements, not their paths, so that a
        // project keeps its tuning where the files are gone. Standard tuning adds no element.
        static constexpr const char* scaleTag = "tuningScale";
        static constexpr const char* mappingTag = "tuningMapping";

        void writeToXml (juce::XmlElement& state) const;

        // A state without a tuning plays standard tuning; so does one whose files no longer parse.
        void readFromXml (const juce::XmlElement& state);

    private:
        Player play;

        juce::CriticalSection mutable lock;
        Files files;
        juce::String description;
    };
}
