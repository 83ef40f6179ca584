#include <gtest/gtest.h>

#include "editor/InformationComponent.h"
#include "Snapshot.h"

#include <numeric>
#include <set>

namespace
{
// Records every parameter notification and every host-display update the processor sends.
struct NotificationLog : juce::AudioProcessorListener
{
    // Kept in order of arrival with repeats, so comparing the vector checks order and count as
    // well.
    std::vector<int> changedIndices;
    int displayUpdates = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changedIndices.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++displayUpdates; }

    void clear() { changedIndices.clear(); displayUpdates = 0; }
};

// The panel is built from the processor and its parameter groups, so the processor is declared
// first and destroyed last. The destructor unregisters the log before the members go.
struct InformationFixture : ::testing::Test
{
    MorvellaAudioProcessor processor;
    InformationComponent panel { processor,
                                 processor.voicingParameters, processor.glideParameters,
                                 processor.oscillator1Parameters, processor.oscillator2Parameters,
                                 processor.oscillator3Parameters, processor.oscillator4Parameters,
                                 processor.filterParameters, processor.outputParameters,
                                 processor.envelope1Parameters, processor.envelope2Parameters,
                                 processor.lfoParameters, processor.pitchwheelParameters,
                                 processor.velocityParameters, processor.aftertouchParameters,
                                 processor.controller1Parameters, processor.controller2Parameters };
    NotificationLog log;

    InformationFixture()
    {
        panel.setSize (160, 192);
        processor.addListener (&log);
    }

    ~InformationFixture() override { processor.removeListener (&log); }

    const juce::Array<juce::AudioProcessorParameter*>& parameters() { return processor.getParameters(); }

    // Moves every parameter away from its default (a quarter of the way from the other end).
    void changeEverything()
    {
        for (auto* p : parameters())
        {
            const auto d = p->getDefaultValue();
            // Both targets are at least a quarter of the normalised range away from the default:
            // 0.2 goes to 0.75 and 0.5 goes to 0.25.
            p->setValueNotifyingHost (d < 0.5f ? 0.75f : 0.25f);
        }
    }

    template <typename ComponentType>
    ComponentType* childAt (int x, int y)
    {
        // The first child at that corner decides: if it has another type the result is null and
        // the search does not go on. Coordinates are relative to the panel.
        for (auto* c : panel.getChildren())
            if (c->getPosition() == juce::Point<int> (x, y))
                return dynamic_cast<ComponentType*> (c);
        return nullptr;
    }
};

TEST_F (InformationFixture, InitRestoresEveryDefault)
{
    changeEverything();
    // Proves the precondition: a parameter with steps could have snapped back onto its default,
    // and its reset would then go untested.
    for (auto* p : parameters())
        ASSERT_NE (p->getValue(), p->getDefaultValue()) << p->getName (64);

    panel.restoreFactoryDefaults();

    for (auto* p : parameters())
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1e-6f) << p->getName (64);

    // A few defaults written out by value.
    EXPECT_FLOAT_EQ (processor.filterParameters.cutoff->get(), 20000.0f);
    EXPECT_NEAR (processor.lfoParameters.frequency->get(), 51.73f, 1e-3f);
    EXPECT_TRUE (processor.lfoParameters.synchronize->get());
    EXPECT_FLOAT_EQ (processor.pitchwheelParameters.pbPlus->get(), 2.0f);
    EXPECT_FLOAT_EQ (processor.pitchwheelParameters.pbMinus->get(), -2.0f);
    EXPECT_EQ (processor.lfoParameters.waveform->getIndex(), 1);
}

// A host can leave a value that already reads as the default (a switch at 0.3 where off is the
// default, a choice a little past its entry): the reset still leaves every parameter reading
// back exactly its default's normalised value, and tells the host of each switch it moved.
TEST_F (InformationFixture, InitLeavesEveryParameterExactlyAtItsDefaultWhateverTheHostLeft)
{
    for (auto* p : parameters())
    {
        const auto& range = dynamic_cast<juce::RangedAudioParameter*> (p)->getNormalisableRange();
        const auto d = p->getDefaultValue();
        const auto towardsMiddle = d < 0.5f ? 1.0f : -1.0f;
        const auto isFloat = dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr;

        // Within half a step of the default for switches, choices and integers; a float elsewhere.
        p->setValueNotifyingHost (d + towardsMiddle * (isFloat ? 0.2f : 0.3f / (range.end - range.start)));
    }
    log.clear();

    panel.restoreFactoryDefaults();

    const std::set<int> told (log.changedIndices.begin(), log.changedIndices.end());
    for (auto* p : parameters())
    {
        EXPECT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (64);
        if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr || dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr)
            EXPECT_EQ (told.count (p->getParameterIndex()), 1u) << p->getName (64) << ": the host was not told";
    }
}

TEST_F (InformationFixture, InitNotifiesInItsAssignmentOrder)
{
    changeEverything();
    log.clear();

    panel.restoreFactoryDefaults();

    // Host index = ID - 1. ID order throughout, except the LFO's 69, 70, 71, 72, 74, 77, 73,
    // 75, 76, (77 again: already reset, so silent), 78.
    std::vector<int> expected (68);
    std::iota (expected.begin(), expected.end(), 0);
    for (int id : { 69, 70, 71, 72, 74, 77, 73, 75, 76, 78 })
        expected.push_back (id - 1);
    for (int id = 79; id <= 146; ++id)
        expected.push_back (id - 1);

    EXPECT_EQ (log.changedIndices, expected);
    EXPECT_EQ (log.displayUpdates, 1);
}

TEST_F (InformationFixture, InitNotifiesOnlyForChangedParameters)
{
    *processor.filterParameters.cutoff = 440.0f;
    *processor.lfoParameters.synchronize = false;
    *processor.controller1Parameters.ccNumber = 74;
    log.clear();

    panel.restoreFactoryDefaults();

    // Listed in the order the reset reaches them: filter, LFO, controller 1. The values set above
    // must differ from the defaults, or their entries would be missing.
    const std::vector<int> expected { processor.filterParameters.cutoff->getParameterIndex(),
                                      processor.lfoParameters.synchronize->getParameterIndex(),
                                      processor.controller1Parameters.ccNumber->getParameterIndex() };
    EXPECT_EQ (log.changedIndices, expected);
    EXPECT_EQ (log.displayUpdates, 1);

    // Pressed again: nothing left to change, but the host is still asked to refresh.
    log.clear();
    panel.restoreFactoryDefaults();
    EXPECT_TRUE (log.changedIndices.empty());
    EXPECT_EQ (log.displayUpdates, 1);
}

TEST_F (InformationFixture, InitTwiceAfterChangingEverythingIsSilentTheSecondTime)
{
    changeEverything();
    panel.restoreFactoryDefaults();
    log.clear();

    // A value that did not settle exactly on its default would be written again here and show up
    // in the log.
    panel.restoreFactoryDefaults();
    EXPECT_TRUE (log.changedIndices.empty()) << log.changedIndices.size() << " notifications, first index " << (log.changedIndices.empty() ? -1 : log.changedIndices[0]);
}

TEST_F (InformationFixture, InitLeavesThePageIndicesAlone)
{
    processor.setSidePage (0, 2);
    processor.setSidePage (1, 1);

    panel.restoreFactoryDefaults();

    // The pages are atomics in the processor and not parameters, so a reset of the parameters must
    // not touch them.
    EXPECT_EQ (processor.leftSidePage.load(), 2);
    EXPECT_EQ (processor.rightSidePage.load(), 1);
}

TEST_F (InformationFixture, InitButtonClickResets)
{
    auto* init = childAt<juce::TextButton> (96, 110);
    ASSERT_NE (init, nullptr);
    panel.resized();
    init = childAt<juce::TextButton> (96, 110);
    ASSERT_NE (init, nullptr);
    EXPECT_EQ (init->getButtonText(), ">> Init");
    EXPECT_EQ (init->getTooltip(), "Restore state to factory default.");
    EXPECT_FALSE (init->getClickingTogglesState());

    *processor.voicingParameters.transpose = 5.0f;
    log.clear();

    init->triggerClick();
    // triggerClick only posts the click; the handler runs when messages are pumped.
    testsupport::pumpMessages (50);

    EXPECT_EQ (log.changedIndices, std::vector<int> { processor.voicingParameters.transpose->getParameterIndex() });
    EXPECT_EQ (log.displayUpdates, 1);
    EXPECT_FALSE (init->getToggleState());
}

TEST (InformationComponent, TempoText)
{
    struct Case { float bpm; const char* text; };
    const Case cases[] = { { 90.0f, "90.00 BPM" }, { 128.5f, "128.50 BPM" }, { 120.0f, "120.00 BPM" }, { 174.999f, "175.00 BPM" } };

    for (const auto& c : cases)
        EXPECT_EQ (InformationComponent::tempoText (c.bpm), juce::String (c.text)) << c.bpm;
}

// A play head that reports a tempo and nothing else; the other position fields stay unset.
// Changing bpm between blocks plays a host that changes its tempo.
struct FixedTempo : juce::AudioPlayHead
{
    double bpm = 90.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

TEST_F (InformationFixture, TempoLabelFollowsTheHostWithinOneTick)
{
    panel.resized();
    auto* tempo = childAt<juce::Label> (96, 8);
    ASSERT_NE (tempo, nullptr);
    EXPECT_EQ (tempo->getText(), InformationComponent::tempoText (getHostBpm()));

    FixedTempo playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // The label is expected to show the play head's tempo once a block has been processed and the
    // message loop has run, hence both steps for each tempo.
    processor.processBlock (buffer, midi);

    testsupport::pumpMessages (120);
    EXPECT_EQ (tempo->getText(), "90.00 BPM");

    playHead.bpm = 128.5;
    processor.processBlock (buffer, midi);
    testsupport::pumpMessages (120);
    EXPECT_EQ (tempo->getText(), "128.50 BPM");

    // The play head is local to the test and the processor is not, so the pointer is withdrawn
    // before it dangles.
    processor.setPlayHead (nullptr);
    processor.releaseResources();
}

TEST_F (InformationFixture, LabelsAndAboutButton)
{
    panel.resized();

    auto* label = childAt<juce::Label> (0, 150);
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Morvella");
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 18.0f);
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centredRight);
    EXPECT_FALSE (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());

    // The second line is the preset bar, where the instrument's kind used to be.
    auto* bar = childAt<PresetBar> (0, 134);
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (0, 134, 152, 16));

    auto* about = childAt<juce::DrawableButton> (134, 174);
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getTooltip(), "About Morvella ...");
    EXPECT_TRUE (about->getClickingTogglesState());
    EXPECT_TRUE (InformationComponent::aboutMessage.contains ("the Morvella developers"));
    EXPECT_TRUE (InformationComponent::aboutMessage.contains ("https://morvella.org"));
    EXPECT_FALSE (InformationComponent::aboutMessage.containsChar ('\n'));
}

// The panel as it sits in the editor's lower band, with the scope in front of it.
TEST_F (InformationFixture, Snapshot)
{
    struct Background : juce::Component
    {
        // The colour the editor tests expect in the lower band, since the panel is shown here
        // without the editor that paints it.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff292929)); }
    } background;
    background.setSize (160, 192);
    background.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 160, 192);

    // Declared after background, so it is destroyed first; added after the panel, so it lies in
    // front.
    ScopeComponent<float> scope (processor.getScopeSampleQueue());
    background.addAndMakeVisible (scope);
    // The scope's place in the editor minus the panel's: 1176 - 1168 = 8 and 360 - 336 = 24.
    scope.setBounds (8, 24, 144, 80);

    auto file = testsupport::saveSnapshot (background, "information-panel");
    EXPECT_TRUE (file.existsAsFile());

    const auto image = background.createComponentSnapshot (background.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (125, 183).getARGB(), 0xffe74c3cu);
    EXPECT_EQ (image.getPixelAt (107, 183).getARGB(), 0xfff39c12u);
    EXPECT_EQ (image.getPixelAt (89, 183).getARGB(), 0xff00c3e3u);

    // The texts really show: some light grey ink in the name label's and the Init button's areas.
    auto hasInk = [&image] (juce::Rectangle<int> area)
    {
        // One bright pixel is enough. The background's 0x29 is 41 of 255, a brightness of about
        // 0.16, so it stays well under the 0.45.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.45f)
                    return true;
        return false;
    };
    EXPECT_TRUE (hasInk ({ 0, 150, 152, 24 }));     // "Morvella"
    EXPECT_TRUE (hasInk ({ 100, 112, 48, 14 }));    // ">> Init"
    EXPECT_TRUE (hasInk ({ 0, 134, 152, 16 }));     // "Monophonic Synthesizer"
}

// The About box needs a display (run the tests under xvfb-run to include it).
TEST_F (InformationFixture, AboutBox)
{
    // Skips rather than fails, and does so before the click, as the box opens as a desktop window.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    installQuietX11ErrorHandler();
    panel.resized();
    auto* about = childAt<juce::DrawableButton> (134, 174);
    ASSERT_NE (about, nullptr);
    about->triggerClick();
    testsupport::pumpMessages (200);

    juce::AlertWindow* box = nullptr;
    // The box is no child of the panel, so it is looked for among the desktop's windows; if there
    // were several, the last would be taken.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            box = w;

    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Morvella 0.9.1");
    // With exactly one button, the search below cannot pick the wrong one.
    ASSERT_EQ (box->getNumButtons(), 1);
    juce::TextButton* close = nullptr;
    for (auto* c : box->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
            close = b;
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getButtonText(), "Close");
    testsupport::saveSnapshot (*box, "information-about-box");

    // Closes the box and lets the click be handled, so that no window stays open for later tests.
    close->triggerClick();
    testsupport::pumpMessages (200);
}
}
