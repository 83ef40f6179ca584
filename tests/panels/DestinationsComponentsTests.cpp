/*
 * Builds each of the six destination pages on a processor and compares its controls with a table
 * of expected rows, one row per parameter. Two tables are enough, since three pages share one
 * arrangement of controls and three the other; a page case picks the table and supplies the ID its
 * rows count up from. The parameterised tests run once per case, while two plain tests pin down
 * refresh behaviour on a single page. Host changes and settled label names are checked only after
 * waitForRefresh, because a page picks them up on its next refresh.
 */
#include "PanelTable.h"
#include "panels/DestinationsComponents.h"

using namespace paneltest;
using namespace widgettest;

namespace
{
    // Oscillator 1 toggles are red and Oscillator 2 toggles orange in both tables; those of the
    // third oscillator pass no colour and take the default of toggle.
    const juce::uint32 red = 0xffe74c3c, orange = 0xfff39c12;

    // Each row states its own offset from first, so the block covers ten consecutive IDs: with
    // first = 94, Shape is 98 and LFO Level 103.
    std::vector<Row> layoutP (int first)
    {
        const auto osc = [] (int n) { return "When on, routes Oscillator " + std::to_string (n) + " to the Modulator."; };
        return {
            knob (first, R (8, 48, 56, 40), "Transpose", R (8, 88, 56, 16), 0.0, 12.0, "12.00", 12.0),
            toggle (first + 1, R (65, 86, 18, 18), osc (1).c_str(), red),
            toggle (first + 2, R (83, 86, 18, 18), osc (2).c_str(), orange),
            toggle (first + 3, R (101, 86, 18, 18), osc (3).c_str()),
            knob (first + 4, R (120, 48, 56, 40), "Shape", R (120, 88, 56, 16), 0.0, 37.5, "37.50 %", 50.0),
            toggle (first + 5, R (177, 86, 18, 18), osc (1).c_str(), red),
            toggle (first + 6, R (195, 86, 18, 18), osc (2).c_str(), orange),
            knob (first + 7, R (232, 48, 56, 40), "Cutoff", R (232, 88, 56, 16), 0.0, 99.99, "99.99 %", 50.0),
            knob (first + 8, R (288, 48, 56, 40), "LFO\nFrequency", R (288, 86, 56, 22), 0.0, 0.01, "0.01 %", 50.0),
            knob (first + 9, R (344, 48, 56, 40), "LFO Level", R (344, 88, 56, 16), 0.0, 100.0, "100.00 %", 50.0),
        };
    }

    // Twelve consecutive IDs. The Phase group has a toggle for the third oscillator as well, which
    // pushes Cutoff from offset 7 to 8 although it keeps its place on the page.
    std::vector<Row> layoutQ (int first)
    {
        const auto osc = [] (int n) { return "When on, routes Oscillator " + std::to_string (n) + " to the Modulator."; };
        return {
            knob (first, R (8, 48, 56, 40), "Transpose", R (8, 88, 56, 16), 0.0, 7.77, "7.77", 12.0),
            toggle (first + 1, R (65, 86, 18, 18), osc (1).c_str(), red),
            toggle (first + 2, R (83, 86, 18, 18), osc (2).c_str(), orange),
            toggle (first + 3, R (101, 86, 18, 18), osc (3).c_str()),
            knob (first + 4, R (120, 48, 56, 40), "Phase", R (120, 88, 56, 16), 0.0, 25.0, "25.00 %", 50.0),
            toggle (first + 5, R (177, 86, 18, 18), osc (1).c_str(), red),
            toggle (first + 6, R (195, 86, 18, 18), osc (2).c_str(), orange),
            toggle (first + 7, R (213, 86, 18, 18), osc (3).c_str()),
            knob (first + 8, R (232, 48, 56, 40), "Cutoff", R (232, 88, 56, 16), 0.0, 42.42, "42.42 %", 50.0),
            knob (first + 9, R (288, 48, 56, 40), "Envelope\nLevel", R (284, 88, 64, 18), 0.0, 60.0, "60.00 %", 50.0),
            toggle (first + 10, R (345, 86, 18, 18), "When on, routes Envelope 1 to the Modulator."),
            toggle (first + 11, R (363, 86, 18, 18), "When on, routes Envelope 2 to the Modulator."),
        };
    }

    // The factory is a std::function, so pages of different types fit into one list and one test
    // parameter type.
    struct PageCase
    {
        // Doubles as the suffix of the test name, where Google Test needs unique names without
        // spaces or punctuation; the spaced text belongs in title.
        const char* name;
        std::function<std::unique_ptr<juce::Component> (MorvellaAudioProcessor&)> make;
        const char* title;
        bool layoutIsQ;
        int firstId;
    };

    // The caller names Page, and Group is deduced from the member pointer. The pointer is applied
    // to a processor only when the factory runs, so the case list can be built before a processor
    // exists.
    template <typename Page, typename Group>
    std::function<std::unique_ptr<juce::Component> (MorvellaAudioProcessor&)> maker (Group MorvellaAudioProcessor::* group)
    {
        return [group] (MorvellaAudioProcessor& p) { return std::make_unique<Page> (p, p.*group); };
    }

    std::vector<PageCase> pageCases()
    {
        using P = MorvellaAudioProcessor;
        return {
            { "Envelope", maker<EnvelopeDestinationsComponent> (&P::envelope2Parameters), "Envelope 2 Destinations", false, 59 },
            { "Velocity", maker<VelocityDestinationsComponent> (&P::velocityParameters), "Velocity Destinations", false, 94 },
            // Binds IDs 123 to 125 although their names begin "Controller 2 >".
            { "Controller1", maker<Controller1DestinationsComponent> (&P::controller1Parameters), "Controller 1 Destinations", false, 119 },
            { "LFO", maker<LFODestinationsComponent> (&P::lfoParameters), "LFO Destinations", true, 79 },
            { "Aftertouch", maker<AftertouchDestinationsComponent> (&P::aftertouchParameters), "Aftertouch Destinations", true, 105 },
            // Binds ID 138, "PController 2 > Oscillator 3 Phase".
            { "Controller2", maker<Controller2DestinationsComponent> (&P::controller2Parameters), "Controller 2 Destinations", true, 131 },
        };
    }

    struct DestinationPages : ::testing::TestWithParam<PageCase>
    {
        // As a fixture member it outlives the page, which each test body holds in a local: the
        // page is destroyed while the processor and its parameter group still exist.
        MorvellaAudioProcessor processor;
    };
}

TEST_P (DestinationPages, ControlKIsBoundToTheKthParameterOfTheBlock)
{
    const auto& c = GetParam();
    auto page = c.make (processor);
    page->setSize (408, 112);

    auto* title = childAt<CustomLabel> (*page, R (0, 8, 408, 24));
    ASSERT_NE (title, nullptr);
    EXPECT_EQ (title->getText(), c.title);

    // Let the first refresh turn "Envelopes" into "Envelope" before the rows are checked.
    waitForRefresh();
    // For Controller2 the table starts at 131, so the third toggle of the Phase group is checked
    // against 131 + 7 = 138.
    checkRows (processor, *page, c.layoutIsQ ? layoutQ (c.firstId) : layoutP (c.firstId));
    testsupport::saveSnapshot (*page, juce::String ("page-") + c.name);
}

TEST_P (DestinationPages, TypedAmountsAreClampedAndSnapped)
{
    const auto& c = GetParam();
    auto page = c.make (processor);
    auto* label = childAt<CustomLabel> (*page, R (232, 88, 56, 16));   // Cutoff on both layouts
    ASSERT_NE (label, nullptr);
    // Envelope gives 59 + 7 = 66, Aftertouch 105 + 8 = 113.
    auto& cutoff = parameter (processor, c.firstId + (c.layoutIsQ ? 8 : 7));

    // Too large a number stops at the maximum, and 12.345 is rounded to two decimals. Text without
    // a number counts as zero: the parameter stands at 12.35 by then, so 0 shows that a new value
    // was stored and the old one not kept.
    typeInto (*label, "250");
    EXPECT_EQ (plain (cutoff), 100.0f);
    typeInto (*label, "12.345");
    EXPECT_NEAR (plain (cutoff), 12.35, 1e-4);
    typeInto (*label, "lots");
    EXPECT_EQ (plain (cutoff), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (AllPages, DestinationPages, ::testing::ValuesIn (pageCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (DestinationPageQuirks, LayoutQReadsEnvelopesOnlyUntilTheFirstRefresh)
{
    MorvellaAudioProcessor processor;
    LFODestinationsComponent page (processor, processor.lfoParameters);
    auto* label = childAt<CustomLabel> (page, R (284, 88, 64, 18));
    ASSERT_NE (label, nullptr);

    // This has to come before waitForRefresh, as the label keeps its constructed text only until
    // then.
    EXPECT_EQ (label->getText(), "Envelopes\nLevel");
    waitForRefresh();
    EXPECT_EQ (label->getText(), "Envelope\nLevel");
}

TEST (DestinationPageQuirks, AHiddenPageKeepsRefreshing)
{
    MorvellaAudioProcessor processor;
    VelocityDestinationsComponent page (processor, processor.velocityParameters);
    page.setVisible (false);
    auto* cutoff = childAt<CustomSlider> (page, R (232, 48, 56, 40));
    ASSERT_NE (cutoff, nullptr);

    // 101 is Cutoff on the Velocity page, 94 + 7. It starts at 0, so the slider can reach 66 only
    // through an update made while the page is hidden.
    hostSet (parameter (processor, 101), 66.0f);
    waitForRefresh();
    EXPECT_DOUBLE_EQ (cutoff->getValue(), 66.0);
}
