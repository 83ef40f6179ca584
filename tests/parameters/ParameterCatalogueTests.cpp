#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "plugin/PluginProcessor.h"
#include "ProcessorFixtures.h"
#include "ExpectedParameters.h"

namespace
{
juce::RangedAudioParameter* parameterAt (MorvellaAudioProcessor& processor, int index)
{
    return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
}

float plainDefault (juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (p).getDefaultValue());
}
}

TEST (ParameterCatalogue, EveryParameterMatchesTheCatalogueRow)
{
    MorvellaAudioProcessor processor;
    ASSERT_EQ (processor.getParameters().size(), (int) std::size (expectedParameters));

    for (const auto& row : expectedParameters)
    {
        SCOPED_TRACE (row.id);
        auto* p = parameterAt (processor, row.id - 1);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), juce::String (row.id));
        EXPECT_EQ (p->getName (1000), juce::String (row.name));
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getVersionHint(), 0);
        EXPECT_TRUE (p->getLabel().isEmpty());

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);

        const juce::String kind (row.kind);
        if (kind == "floatSimple")
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
            EXPECT_FLOAT_EQ (range.interval, 0.01f);
            EXPECT_FLOAT_EQ (range.skew, 1.0f);
            EXPECT_FLOAT_EQ (dynamic_cast<juce::AudioParameterFloat*> (p)->get(), row.defaultValue);
        }
        else if (kind == "floatShaped")
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
            EXPECT_EQ (range.interval, 0.0f);
            EXPECT_FLOAT_EQ (range.skew, row.skew);
            EXPECT_FALSE (range.symmetricSkew);
            EXPECT_FLOAT_EQ (dynamic_cast<juce::AudioParameterFloat*> (p)->get(), row.defaultValue);
        }
        else if (kind == "integer")
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterInt*> (p), nullptr);
            EXPECT_EQ (dynamic_cast<juce::AudioParameterInt*> (p)->get(), (int) row.defaultValue);
        }
        else if (kind == "boolean")
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
            EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (p)->get(), row.defaultValue >= 0.5f);
        }
        else
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p);
            ASSERT_NE (choice, nullptr);
            EXPECT_EQ (choice->choices.size(), (int) row.maximum + 1);
            EXPECT_EQ (choice->getIndex(), (int) row.defaultValue);
        }

        EXPECT_NEAR (plainDefault (*p), row.defaultValue, std::abs (row.defaultValue) * 1.0e-5f + 1.0e-6f);
    }
}

TEST (ParameterCatalogue, ChoiceListsHoldTheirEntriesInIndexOrder)
{
    MorvellaAudioProcessor processor;
    const std::pair<int, juce::StringArray> lists[] = {
        { 12, { "Sine", "Triangle", "Sawtooth", "Square" } },
        { 28, { "Sine", "Triangle", "Sawtooth", "Square" } },
        { 70, { "Sine", "Triangle", "Ramp Up", "Ramp Down", "Square", "Random" } },
        { 13, { "-", "Basic", "Synchronize", "Pulsewidth", "2 : PM", "3 : PM", "2 : RM", "3 : RM" } },
        { 21, { "-", "Basic", "Synchronize", "Pulsewidth", "1 : PM", "3 : PM", "1 : RM", "3 : RM" } },
        { 33, { "LP 24dB", "LP 12dB", "BP 12dB", "HP 12dB" } },
        { 3,  { "Always", "Legato" } },
        { 78, { "-1 to 1", "0 to 1" } },
        { 143, { "Last", "Low", "High", "First" } },
        { 144, { "Classic", "Clean" } },
    };

    for (const auto& [id, entries] : lists)
    {
        SCOPED_TRACE (id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameterAt (processor, id - 1));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, entries);
    }

    EXPECT_EQ (processor.filterTypes, juce::StringArray ({ "LP 24dB", "LP 12dB", "BP 12dB", "HP 12dB" }));
    EXPECT_EQ (processor.glideModes, juce::StringArray ({ "Always", "Legato" }));
    EXPECT_EQ (processor.notePriorities, juce::StringArray ({ "Last", "Low", "High", "First" }));
}

TEST (ParameterCatalogue, ModuleAndDestinationCounts)
{
    MorvellaAudioProcessor processor;
    int destinations = 0;
    juce::StringArray oscillator4Names;

    for (auto* p : processor.getParameters())
    {
        const auto name = p->getName (1000);
        destinations += name.contains (" > ") ? 1 : 0;
        if (name.contains ("Oscillator 4"))
            oscillator4Names.add (name);
    }

    EXPECT_EQ (destinations, 66);
    EXPECT_EQ (processor.getParameters().size() - destinations, 80);   // 76 described, then 143..146
    EXPECT_EQ (oscillator4Names, juce::StringArray ({ "Oscillator 4 | Power", "Oscillator 4 | Level", "Filter | Oscillator 4" }));
}

TEST (ParameterCatalogue, NoTwoParametersShareAName)
{
    // A host's parameter list (and morvella-render --set) tells parameters apart by name alone.
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        ScopedWrapperType scope (wrapper);
        MorvellaAudioProcessor processor;

        std::map<juce::String, juce::StringArray> idsByName;
        for (auto* p : processor.getParameters())
            idsByName[p->getName (1000)].add (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID());

        EXPECT_EQ (idsByName.size(), (size_t) processor.getParameters().size());
        for (const auto& [name, ids] : idsByName)
            EXPECT_EQ (ids.size(), 1) << "\"" << name << "\" is the name of " << ids.joinIntoString (", ");
    }
}

TEST (ParameterCatalogue, WritesAreClampedAndSimpleFloatsSnapToHundredths)
{
    MorvellaAudioProcessor processor;
    auto& filter = processor.filterParameters;
    auto& osc1 = processor.oscillator1Parameters;

    struct Case { juce::RangedAudioParameter* parameter; float written; float expected; float tolerance; };
    const Case cases[] = {
        { filter.cutoff, 10.0f, 20.0f, 0.0f },
        { filter.cutoff, 30000.0f, 20000.0f, 0.0f },
        { osc1.octave, 3.0f, 2.0f, 0.0f },
        { osc1.octave, -7.0f, -2.0f, 0.0f },
        { osc1.shape, 0.123f, 0.12f, 1.0e-6f },
        { osc1.transpose, 5.556f, 5.56f, 1.0e-5f },
        { processor.glideParameters.time, 123.4f, 123.4f, 0.01f },   // continuous: kept up to float rounding
        { processor.pitchwheelParameters.pbMinus, 5.0f, 5.0f, 0.0f },
        { processor.pitchwheelParameters.pbPlus, -3.0f, -3.0f, 0.0f },
        { processor.controller1Parameters.ccNumber, 200.0f, 127.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter->getName (100) + " <- " + juce::String (c.written));
        c.parameter->setValueNotifyingHost (c.parameter->convertTo0to1 (c.written));
        EXPECT_NEAR (c.parameter->convertFrom0to1 (c.parameter->getValue()), c.expected, c.tolerance);
    }

    EXPECT_FLOAT_EQ (processor.lfoParameters.frequency->get(), 51.73f);
}

TEST (ParameterCatalogue, LV2BuildsGiveEveryParameterAZeroPaddedLetterId)
{
    ScopedWrapperType lv2 (juce::AudioProcessor::wrapperType_LV2);
    MorvellaAudioProcessor processor;

    std::vector<std::string> ids;
    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        char expected[16];
        std::snprintf (expected, sizeof (expected), "p%03d", i + 1);
        ids.push_back (parameterAt (processor, i)->getParameterID().toStdString());
        EXPECT_EQ (ids.back(), expected);
    }
    ASSERT_EQ (ids.size(), 146u);

    // Hosts order LV2 parameters by URI text: that order must be the ID order.
    auto sorted = ids;
    std::sort (sorted.begin(), sorted.end());
    EXPECT_EQ (sorted, ids);
    EXPECT_EQ (std::set<std::string> (ids.begin(), ids.end()).size(), 146u);
}

// The sixteen modules, then the note priority, which came later, in a Voicing folder of its
// own so that every earlier parameter keeps its host index.
TEST (ParameterCatalogue, TheGroupsReachHostsAsFoldersOfConsecutiveIds)
{
    struct Folder { const char* name; int firstId, lastId; };
    const Folder expected[] = {
        { "Voicing", 1, 2 },          { "Glide", 3, 7 },            { "Oscillator 1", 8, 15 },
        { "Oscillator 2", 16, 23 },   { "Oscillator 3", 24, 29 },   { "Oscillator 4", 30, 31 },
        { "Filter", 32, 43 },         { "Output", 44, 44 },         { "Envelope 1", 45, 51 },
        { "Envelope 2", 52, 68 },     { "LFO", 69, 90 },            { "Pitchwheel", 91, 92 },
        { "Velocity", 93, 103 },      { "Aftertouch", 104, 116 },   { "Controller 1", 117, 128 },
        { "Controller 2", 129, 142 }, { "Voicing", 143, 146 },
    };

    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        ScopedWrapperType scope (wrapper);
        MorvellaAudioProcessor processor;

        const auto& tree = processor.getParameterTree();
        const auto folders = tree.getSubgroups (false);
        ASSERT_EQ (folders.size(), (int) std::size (expected));
        EXPECT_EQ (tree.getParameters (false).size(), 0) << "every parameter sits in a folder";

        std::set<juce::String> folderIds;
        for (int f = 0; f < folders.size(); ++f)
        {
            SCOPED_TRACE (expected[f].name);
            EXPECT_EQ (folders[f]->getName(), juce::String (expected[f].name));
            folderIds.insert (folders[f]->getID());

            // The folder holds exactly its run of IDs, in order, at the same host indices as before.
            const auto members = folders[f]->getParameters (true);
            ASSERT_EQ (members.size(), expected[f].lastId - expected[f].firstId + 1);
            for (int i = 0; i < members.size(); ++i)
            {
                EXPECT_EQ (members[i], processor.getParameters()[expected[f].firstId - 1 + i]);
                EXPECT_EQ (members[i]->getParameterIndex(), expected[f].firstId - 1 + i);
            }
        }
        EXPECT_EQ (folderIds.size(), std::size (expected));
    }
}
