#include "panels/SideDestinationsComponents.h"

#include "plugin/PluginProcessor.h"
#include "parameters/SafeXml.h"
#include "widgets/ControlPanel.h"
#include "panels/DestinationsComponents.h"

namespace
{
    // Viewports and pages get the same size, so there is nothing to scroll.
    constexpr int pageWidth = 408, pageHeight = 112;

    // The page each arrow leads to.
    constexpr int targetPage[4] = { 1, 0, 2, 1 };
}

// All three pages must be non-null, as each is dereferenced below. They are created once and kept,
// so switching pages builds nothing.
SideDestinationsComponent::SideDestinationsComponent (MorvellaAudioProcessor& p, Setup s,
                                                      std::array<std::unique_ptr<juce::Component>, 3> pages)
    : processor (p), setup (std::move (s))
{
    for (size_t i = 0; i < 3; ++i)
    {
        auto& viewport = viewports[i];
        addAndMakeVisible (viewport);
        viewport.setSize (pageWidth, pageHeight);
        // Ownership moves to the viewport: the true passed to setViewedComponent makes it delete
        // the page.
        auto* page = pages[i].release();
        viewport.setViewedComponent (page, true);
        page->setSize (pageWidth, pageHeight);
    }

    // These drawables can be local because setImages makes its own copies.
    const auto dimLeft = makeTintedPicture (Picture::leftArrow, Tints::off);
    const auto brightLeft = makeTintedPicture (Picture::leftArrow, Tints::bright);
    const auto dimRight = makeTintedPicture (Picture::rightArrow, Tints::off);
    const auto brightRight = makeTintedPicture (Picture::rightArrow, Tints::bright);

    for (size_t i = 0; i < arrows.size(); ++i)
    {
        auto& arrow = arrows[i];
        const auto pointsRight = (i == nextFromPage0 || i == nextFromPage1);
        // The second image is the one for mouse-over, so an arrow brightens under the pointer.
        arrow.setImages (pointsRight ? dimRight.get() : dimLeft.get(), pointsRight ? brightRight.get() : brightLeft.get());
        // The toggle state has no visible effect and nothing reads it.
        arrow.setClickingTogglesState (true);
        arrow.addListener (this);
        arrow.setTooltip (setup.tooltips[i]);
        addAndMakeVisible (arrow);
    }

    startTimer (ControlPanel::refreshIntervalMs);
}

SideDestinationsComponent::~SideDestinationsComponent()
{
    // Stops the ticks before the members they use are destroyed.
    stopTimer();
}

void SideDestinationsComponent::restartRefreshTimer()
{
    // Starting a running timer resets its countdown, so the next tick comes a full interval from
    // now.
    startTimer (ControlPanel::refreshIntervalMs);
}

void SideDestinationsComponent::paint (juce::Graphics& g)
{
    ControlPanel::paintDividers (g, getLocalBounds(), setup.dividers);
}

void SideDestinationsComponent::resized()
{
    // Arrows share positions in pairs, forward on the right and back on the left. They do not
    // collide because applyVisibility shows at most one of each pair.
    arrows[nextFromPage0].setBounds (382, 10, 20, 20);
    arrows[backFromPage1].setBounds (16, 10, 20, 20);
    arrows[nextFromPage1].setBounds (382, 10, 20, 20);
    arrows[backFromPage2].setBounds (16, 10, 20, 20);

    // Also true after a click that no tick has handled yet; the page is then read back from the
    // state, which is why buttonClicked informs the processor at once.
    if (! applied)
    {
        currentPage = readPageFromState();
        applied = true;
    }

    applyVisibility (currentPage);
}

int SideDestinationsComponent::readPageFromState() const
{
    // The index comes back through the saved state, exactly as a host would see it.
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    if (const auto xml = SafeXml::fromBinary (state.getData(), (int) state.getSize()))
        return xml->getIntAttribute (setup.side == 0 ? "currentLeftSideComponent" : "currentRightSideComponent", 0);

    return 0;
}

void SideDestinationsComponent::applyVisibility (int page)
{
    // A row of three, not a ring; any other index leaves everything as it is.
    if (page < 0 || page > 2)
        return;

    for (int i = 0; i < 3; ++i)
        viewports[(size_t) i].setVisible (i == page);

    // The middle page shows two arrows, the outer pages one each.
    arrows[nextFromPage0].setVisible (page == 0);
    arrows[backFromPage1].setVisible (page == 1);
    arrows[nextFromPage1].setVisible (page == 1);
    arrows[backFromPage2].setVisible (page == 2);
}

void SideDestinationsComponent::timerCallback()
{
    // Most ticks end here; there is work only after a click or before the first layout.
    if (applied)
        return;

    applyVisibility (currentPage);
    applied = true;
}

void SideDestinationsComponent::buttonClicked (juce::Button* button)
{
    for (size_t i = 0; i < arrows.size(); ++i)
    {
        if (button == &arrows[i])
        {
            // For example, nextFromPage1 has index 2 and leads to page 2. Visibility is left to
            // the timer, so the clicked arrow is not hidden inside its own callback.
            currentPage = targetPage[i];
            applied = false;
            processor.setSidePage (setup.side, currentPage);
            return;
        }
    }
}

//==============================================================================
LeftSideDestinationsComponent::LeftSideDestinationsComponent (MorvellaAudioProcessor& p, Envelope2Parameters& envelope2,
                                                              VelocityParameters& velocity, Controller1Parameters& controller1)
    : SideDestinationsComponent (p,
                                 { 0,
                                   { "Switch the display to Velocity Destinations.", "Switch the display to Envelope 2.",
                                     "Switch the display to Controller 1 Destinations.", "Switch the display to Velocity Destinations." },
                                   rightEdge | leftEdge },
                                 { std::make_unique<EnvelopeDestinationsComponent> (p, envelope2),
                                   std::make_unique<VelocityDestinationsComponent> (p, velocity),
                                   std::make_unique<Controller1DestinationsComponent> (p, controller1) })
{
}

// The tooltips must follow the arrow order and agree with targetPage: the targets 1, 0, 2, 1 are
// here Aftertouch, LFO, Controller 2 and Aftertouch, matching the order of the pages below.
RightSideDestinationsComponent::RightSideDestinationsComponent (MorvellaAudioProcessor& p, LFOParameters& lfo,
                                                                AftertouchParameters& aftertouch, Controller2Parameters& controller2)
    : SideDestinationsComponent (p,
                                 { 1,
                                   { "Switch the display to Aftertouch Destinations.", "Switch the display to LFO Destinations.",
                                     "Switch the display to Controller 2 Destinations.", "Switch the display to Aftertouch Destinations." },
                                   rightEdge },
                                 { std::make_unique<LFODestinationsComponent> (p, lfo),
                                   std::make_unique<AftertouchDestinationsComponent> (p, aftertouch),
                                   std::make_unique<Controller2DestinationsComponent> (p, controller2) })
{
}
