/*
 * Checks the two paged side panels by clicking their arrow buttons and comparing three things:
 * which page and arrows are visible, the page index held by the processor, and the index written
 * into its saved state. makeSide builds a laid-out panel, shown condenses its visibility into a
 * short string, and savedPage reads the index back out of a new state block. A click reaches the
 * processor at once but the panel follows at a later refresh, so waitForRefresh has to come
 * between a click and a look at the page.
 */
#include "PanelTable.h"
#include "panels/SideDestinationsComponents.h"
#include "panels/DestinationsComponents.h"

using namespace paneltest;
using namespace widgettest;
using Arrow = SideDestinationsComponent::Arrow;

namespace
{
    // Side 0 gives the left panel and any other number the right one. They meet edge to edge: 352
    // + 408 = 760. Callers declare the processor first, so the panel is destroyed before it.
    std::unique_ptr<SideDestinationsComponent> makeSide (MorvellaAudioProcessor& p, int side)
    {
        std::unique_ptr<SideDestinationsComponent> s;
        if (side == 0)
            s = std::make_unique<LeftSideDestinationsComponent> (p, p.envelope2Parameters, p.velocityParameters, p.controller1Parameters);
        else
            s = std::make_unique<RightSideDestinationsComponent> (p, p.lfoParameters, p.aftertouchParameters, p.controller2Parameters);
        s->setBounds (side == 0 ? 352 : 760, 336, 408, 112);   // the first resize reads the page index
        return s;
    }

    // Visible page and arrows, as a compact string: "page 1, arrows -BN-".
    std::string shown (SideDestinationsComponent& s)
    {
        // Three page characters, a space, then four arrow characters, so page 1 with both its
        // arrows reads "-1- -BN-". isVisible reads the component's own flag, so the panel need not
        // be on screen.
        std::string pages, arrows;
        for (int i = 0; i < 3; ++i)
            pages += s.getViewport (i).isVisible() ? char ('0' + i) : '-';
        // Indexed by Arrow value: next from page 0, back from page 1, next from page 1, back from
        // page 2.
        const char names[] = { 'N', 'B', 'N', 'B' };
        for (int i = 0; i < 4; ++i)
            arrows += s.getArrow ((Arrow) i).isVisible() ? names[i] : '-';
        return pages + " " + arrows;
    }

    // The fallback of -1 keeps an absent attribute from passing as page 0.
    int savedPage (MorvellaAudioProcessor& p, const char* attribute)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        return xml->getIntAttribute (attribute, -1);
    }

    // triggerClick only posts a message, so the button acts once the message loop has run.
    void click (juce::Button& b)
    {
        b.triggerClick();
        testsupport::pumpMessages (10);
    }
}

// No refresh is awaited here: the resize in makeSide has already applied the page.
TEST (SideDestinations, AFreshPlugInOpensOnTheFirstPagesWithOnlyTheRightArrow)
{
    MorvellaAudioProcessor processor;
    for (int side : { 0, 1 })
    {
        auto s = makeSide (processor, side);
        EXPECT_EQ (shown (*s), "0-- N---");

        // Hidden pages are laid out too. A page is exactly as large as its viewport, so there is
        // nothing to scroll.
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (s->getViewport (i).getBounds(), R (0, 0, 408, 112));
            ASSERT_NE (s->getPage (i), nullptr);
            EXPECT_EQ (s->getPage (i)->getBounds(), R (0, 0, 408, 112));
            EXPECT_FALSE (s->getViewport (i).getVerticalScrollBar().isVisible());
            EXPECT_FALSE (s->getViewport (i).getHorizontalScrollBar().isVisible());
        }

        // Both next arrows share one rectangle and both back arrows another, so only visibility
        // decides which of a pair can be clicked.
        EXPECT_EQ (s->getArrow (Arrow::nextFromPage0).getBounds(), R (382, 10, 20, 20));
        EXPECT_EQ (s->getArrow (Arrow::backFromPage1).getBounds(), R (16, 10, 20, 20));
        EXPECT_EQ (s->getArrow (Arrow::nextFromPage1).getBounds(), R (382, 10, 20, 20));
        EXPECT_EQ (s->getArrow (Arrow::backFromPage2).getBounds(), R (16, 10, 20, 20));
        EXPECT_EQ (overlayOf (s->getArrow (Arrow::nextFromPage0).getNormalImage()), juce::Colour (0x66ffffff));
        EXPECT_EQ (overlayOf (s->getArrow (Arrow::nextFromPage0).getOverImage()), juce::Colour (0xffffffff));
    }
}

TEST (SideDestinations, PagesHoldTheRightSources)
{
    MorvellaAudioProcessor processor;
    auto left = makeSide (processor, 0);
    auto right = makeSide (processor, 1);
    EXPECT_NE (dynamic_cast<EnvelopeDestinationsComponent*> (left->getPage (0)), nullptr);
    EXPECT_NE (dynamic_cast<VelocityDestinationsComponent*> (left->getPage (1)), nullptr);
    EXPECT_NE (dynamic_cast<Controller1DestinationsComponent*> (left->getPage (2)), nullptr);
    EXPECT_NE (dynamic_cast<LFODestinationsComponent*> (right->getPage (0)), nullptr);
    EXPECT_NE (dynamic_cast<AftertouchDestinationsComponent*> (right->getPage (1)), nullptr);
    EXPECT_NE (dynamic_cast<Controller2DestinationsComponent*> (right->getPage (2)), nullptr);

    // Listed in Arrow order. The middle page can be reached from either end, so its tip stands
    // both first and last.
    const char* leftTips[] = { "Switch the display to Velocity Destinations.", "Switch the display to Envelope 2.",
                               "Switch the display to Controller 1 Destinations.", "Switch the display to Velocity Destinations." };
    const char* rightTips[] = { "Switch the display to Aftertouch Destinations.", "Switch the display to LFO Destinations.",
                                "Switch the display to Controller 2 Destinations.", "Switch the display to Aftertouch Destinations." };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (left->getArrow ((Arrow) i).getTooltip(), leftTips[i]);
        EXPECT_EQ (right->getArrow ((Arrow) i).getTooltip(), rightTips[i]);
    }
}

TEST (SideDestinations, ArrowsStepAlongARowOfThree)
{
    MorvellaAudioProcessor processor;
    auto left = makeSide (processor, 0);
    const auto before = allValues (processor);

    click (left->getArrow (Arrow::nextFromPage0));
    // The processor learns the index at once; the page shows at the next tick.
    EXPECT_EQ (processor.leftSidePage.load(), 1);
    // The sides keep separate indices, so paging the left one leaves the right at 0.
    EXPECT_EQ (processor.rightSidePage.load(), 0);
    waitForRefresh();
    EXPECT_EQ (shown (*left), "-1- -BN-");

    click (left->getArrow (Arrow::nextFromPage1));
    waitForRefresh();
    EXPECT_EQ (shown (*left), "--2 ---B");
    EXPECT_EQ (savedPage (processor, "currentLeftSideComponent"), 2);

    click (left->getArrow (Arrow::backFromPage2));
    waitForRefresh();
    EXPECT_EQ (shown (*left), "-1- -BN-");

    click (left->getArrow (Arrow::backFromPage1));
    waitForRefresh();
    EXPECT_EQ (shown (*left), "0-- N---");

    // Paging never touches a parameter.
    EXPECT_TRUE (changed (before, allValues (processor)).empty());
}

TEST (SideDestinations, ASavedPageComesBackInANewEditorButNotInAnOpenOne)
{
    MorvellaAudioProcessor processor;
    juce::MemoryBlock state;
    {
        auto right = makeSide (processor, 1);
        // Two clicks without a refresh between them are enough, because the index is stored at
        // once and the state saved below already holds page 2.
        click (right->getArrow (Arrow::nextFromPage0));
        click (right->getArrow (Arrow::nextFromPage1));
        processor.getStateInformation (state);
    }

    MorvellaAudioProcessor other;
    auto open = makeSide (other, 1);
    other.setStateInformation (state.getData(), (int) state.getSize());
    waitForRefresh();
    // Component::setBounds calls resized only when the size changes, hence one pixel wider and
    // then back.
    open->setBounds (open->getBounds().withWidth (409));   // even a resize keeps the applied page
    open->setBounds (open->getBounds().withWidth (408));
    EXPECT_EQ (shown (*open), "0-- N---");

    auto reopened = makeSide (other, 1);
    EXPECT_EQ (shown (*reopened), "--2 ---B");
}

TEST (SideDestinations, AnIndexOutsideTheRowLeavesEverythingVisible)
{
    MorvellaAudioProcessor processor;
    // A state holding nothing but the two page indices, one beyond the row and one before it.
    auto xml = std::make_unique<juce::XmlElement> ("morvellaParameters");
    xml->setAttribute ("currentRightSideComponent", 5);
    xml->setAttribute ("currentLeftSideComponent", -1);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    auto right = makeSide (processor, 1);
    auto left = makeSide (processor, 0);
    waitForRefresh();
    EXPECT_EQ (shown (*right), "012 NBNB");
    EXPECT_EQ (shown (*left), "012 NBNB");

    // Page 2 lies in front, and any arrow brings order back.
    EXPECT_EQ (right->getIndexOfChildComponent (&right->getViewport (2)), 2);
    // This arrow stores index 1 whatever was there before, which puts the panel back on a real
    // page.
    click (right->getArrow (Arrow::backFromPage2));
    waitForRefresh();
    EXPECT_EQ (shown (*right), "-1- -BN-");
}

TEST (SideDestinations, PreparingForPlaybackResetsTheStoredPagesOnly)
{
    MorvellaAudioProcessor processor;
    auto left = makeSide (processor, 0);
    click (left->getArrow (Arrow::nextFromPage0));
    waitForRefresh();

    processor.prepareToPlay (48000.0, 256);
    waitForRefresh();
    // The open panel still shows page 1 while the stored index is already 0, so only a newly built
    // panel starts on the first page.
    EXPECT_EQ (shown (*left), "-1- -BN-");
    EXPECT_EQ (savedPage (processor, "currentLeftSideComponent"), 0);
    processor.releaseResources();

    auto reopened = makeSide (processor, 0);
    EXPECT_EQ (shown (*reopened), "0-- N---");
}
