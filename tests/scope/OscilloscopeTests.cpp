#include <gtest/gtest.h>

#include "scope/Oscilloscope.h"
#include "Snapshot.h"

#include <limits>
#include <numeric>
#include <vector>

namespace
{
constexpr size_t bufferSize = 512;
using Buffer = std::array<float, bufferSize>;

//==============================================================================
// Queue

Buffer filledWith (float value)
{
    Buffer b;
    b.fill (value);
    return b;
}

TEST (ScopeSampleQueue, HoldsAtMostFourBuffersAndDropsTheRest)
{
    ScopeSampleQueue<float> queue;

    for (int k = 1; k <= 6; ++k)
        queue.push (filledWith ((float) k).data(), bufferSize);

    EXPECT_EQ (queue.getNumReady(), 4);

    // The first four come out in capture order; the fifth and sixth were dropped.
    for (int k = 1; k <= 4; ++k)
    {
        Buffer out {};
        queue.pop (out.data());
        EXPECT_EQ (out, filledWith ((float) k)) << k;
    }

    Buffer out = filledWith (-7.0f);
    queue.pop (out.data());
    EXPECT_EQ (out, filledWith (-7.0f));   // empty: left unchanged
    EXPECT_EQ (queue.getNumReady(), 0);

    // Room again after reading.
    queue.push (filledWith (9.0f).data(), bufferSize);
    queue.pop (out.data());
    EXPECT_EQ (out, filledWith (9.0f));
}

TEST (ScopeSampleQueue, ShortPushCopiesOnlyWhatItIsGiven)
{
    ScopeSampleQueue<float> queue;
    const float few[] = { 0.5f, -0.25f, 1.0f };
    queue.push (few, 3);

    Buffer out = filledWith (3.0f);
    queue.pop (out.data());
    EXPECT_EQ (out[0], 0.5f);
    EXPECT_EQ (out[1], -0.25f);
    EXPECT_EQ (out[2], 1.0f);
    EXPECT_EQ (out[3], 0.0f);   // the slot's earlier content (never written)
}

//==============================================================================
// Collector

struct CollectorFixture : ::testing::Test
{
    ScopeSampleQueue<float> queue;
    ScopeTriggerCollector<float> collector { queue };

    void feed (const std::vector<float>& block) { collector.process (block.data(), block.size()); }

    std::vector<Buffer> drain()
    {
        std::vector<Buffer> captured;
        while (queue.getNumReady() > 0)
        {
            Buffer b;
            queue.pop (b.data());
            captured.push_back (b);
        }
        return captured;
    }
};

// Samples first, first + 1, ... : every captured sample tells where it came from.
std::vector<float> ramp (float first, size_t n)
{
    std::vector<float> v (n);
    std::iota (v.begin(), v.end(), first);
    return v;
}

void expectRamp (const Buffer& b, float first)
{
    for (size_t i = 0; i < bufferSize; ++i)
        ASSERT_EQ (b[i], first + (float) i) << "index " << i;
}

TEST_F (CollectorFixture, SilenceBelowTheLevelNeverTriggers)
{
    for (int i = 0; i < 20; ++i)
        feed (std::vector<float> (256, 0.0009f));
    feed (std::vector<float> (256, -1.0f));
    EXPECT_TRUE (drain().empty());
}

TEST_F (CollectorFixture, ConstantLevelFromTheStartNeverTriggers)
{
    // The previous sample starts at 100, so a level that never drops below 0.001 has no edge.
    for (auto level : { 0.001f, 0.5f, 1.0f })
    {
        ScopeSampleQueue<float> q;
        ScopeTriggerCollector<float> c (q);
        const std::vector<float> block (1024, level);
        for (int i = 0; i < 8; ++i)
            c.process (block.data(), block.size());
        EXPECT_EQ (q.getNumReady(), 0) << level;
    }
}

TEST_F (CollectorFixture, TriggerAtTheLastSampleStartsWithTheNextBlock)
{
    auto first = std::vector<float> (100, 0.0f);
    first.back() = 0.5f;
    feed (first);
    EXPECT_EQ (queue.getNumReady(), 0);

    feed (ramp (1.0f, bufferSize));

    const auto captured = drain();
    ASSERT_EQ (captured.size(), 1u);
    expectRamp (captured[0], 1.0f);   // the trigger sample itself is not stored
}

TEST_F (CollectorFixture, CollectionContinuesAcrossShortBlocks)
{
    // One long signal cut into 64-sample blocks: silence, an edge at sample 100, then a ramp.
    std::vector<float> signal (2048, 0.0f);
    for (size_t i = 100; i < signal.size(); ++i)
        signal[i] = 1000.0f + (float) i;

    size_t pushedAfterSample = 0;
    for (size_t start = 0; start < signal.size(); start += 64)
    {
        collector.process (signal.data() + start, 64);
        if (pushedAfterSample == 0 && queue.getNumReady() > 0)
            pushedAfterSample = start + 64;
    }

    const auto captured = drain();
    ASSERT_EQ (captured.size(), 1u);   // the signal never drops back, so no second trigger
    expectRamp (captured[0], 1101.0f);
    // Samples 101 to 612 are collected; 612 lies in the block that ends at sample 640.
    EXPECT_EQ (pushedAfterSample, 640u);
}

TEST_F (CollectorFixture, RemainderAfterAPushIsIgnored)
{
    // Block 1: edge at 10, capture 11..522, an edge at 600 that must be missed.
    std::vector<float> block1 (1024, 0.0f);
    for (size_t i = 10; i < 523; ++i)
        block1[i] = 0.5f;
    block1[600] = 0.5f;
    feed (block1);
    EXPECT_EQ (queue.getNumReady(), 1);

    // Block 2 starts above the level straight after silence: with the previous sample reset to
    // 100 it is no edge. The edge at 5 (after a zero at 4) is.
    auto block2 = ramp (0.0f, 1024);
    block2[0] = 0.5f;
    for (size_t i = 1; i < 5; ++i)
        block2[i] = 0.0f;
    feed (block2);

    const auto captured = drain();
    ASSERT_EQ (captured.size(), 2u);
    expectRamp (captured[1], 6.0f);
}

TEST_F (CollectorFixture, LevelComparisons)
{
    struct Case { float previous, current; bool triggers; };
    const Case cases[] = {
        { 0.0f, 0.001f, true },                                         // at the level counts as above
        { 0.0009f, 0.002f, true },
        { 0.001f, 0.002f, false },                                      // previous at the level is not below
        { -1.0f, 0.0009f, false },
        { 0.0f, std::numeric_limits<float>::quiet_NaN(), false },      // not a number never triggers
    };

    for (const auto& c : cases)
    {
        ScopeSampleQueue<float> q;
        ScopeTriggerCollector<float> col (q);
        // A fresh collector cannot trigger on its first sample, which becomes the previous one;
        // holding the current value afterwards finishes a capture without offering another edge.
        std::vector<float> block { c.previous, c.current };
        block.resize (2 + bufferSize, c.current);
        col.process (block.data(), block.size());

        EXPECT_EQ (q.getNumReady() == 1, c.triggers) << c.previous << " -> " << c.current;
    }
}

//==============================================================================
// View

struct ViewFixture : ::testing::Test
{
    ScopeSampleQueue<float> queue;
    ScopeComponent<float> view { queue };

    ViewFixture() { view.setSize (144, 80); }

    // Row of the brightest cyan in column x.
    static int traceRow (const juce::Image& image, int x)
    {
        int best = -1, bestBlue = -1;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto blue = (int) image.getPixelAt (x, y).getBlue();
            if (blue > bestBlue)
            {
                bestBlue = blue;
                best = y;
            }
        }
        return best;
    }
};

TEST_F (ViewFixture, FreshViewDrawsAFlatLineThroughTheMiddle)
{
    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), 0xff242424u);

    for (int x : { 2, 72, 141 })
    {
        const auto row = traceRow (image, x);
        EXPECT_TRUE (row == 39 || row == 40) << "column " << x << " row " << row;
    }
}

TEST_F (ViewFixture, PlusAndMinusOneSitFourTenthsOfTheHeightFromTheMiddle)
{
    // Left half +1, right half -1: the middle is 40, 0.4 x 80 = 32 pixels either way.
    Buffer b;
    for (size_t i = 0; i < bufferSize; ++i)
        b[i] = i < bufferSize / 2 ? 1.0f : -1.0f;
    queue.push (b.data(), bufferSize);
    view.timerCallback();

    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    testsupport::saveSnapshot (view, "oscilloscope-plus-minus-one");

    for (int x : { 2, 30, 60 })
    {
        const auto row = traceRow (image, x);
        EXPECT_TRUE (row == 7 || row == 8) << "column " << x << " row " << row;
    }
    for (int x : { 84, 110, 141 })
    {
        const auto row = traceRow (image, x);
        EXPECT_TRUE (row == 71 || row == 72) << "column " << x << " row " << row;
    }
    // Nothing drawn in the middle away from the jump.
    EXPECT_EQ (image.getPixelAt (30, 40).getARGB(), 0xff242424u);
}

TEST_F (ViewFixture, EachTickTakesOneSnapshotInCaptureOrder)
{
    for (int k = 1; k <= 4; ++k)
        queue.push (filledWith (0.1f * (float) k).data(), bufferSize);

    for (int k = 1; k <= 4; ++k)
    {
        view.timerCallback();
        EXPECT_FLOAT_EQ (view.getSampleData()[0], 0.1f * (float) k);
    }

    view.timerCallback();   // nothing pending: keeps the last snapshot
    EXPECT_FLOAT_EQ (view.getSampleData()[511], 0.4f);
}

TEST_F (ViewFixture, ItsTimerDrainsTheQueue)
{
    for (int k = 1; k <= 4; ++k)
        queue.push (filledWith ((float) k).data(), bufferSize);

    testsupport::pumpMessages (400);   // about 12 ticks at 30 Hz

    EXPECT_EQ (queue.getNumReady(), 0);
    EXPECT_EQ (view.getSampleData()[100], 4.0f);
}

// An idle scope costs nothing: its 30 Hz timer keeps running, but only a new snapshot repaints.
TEST (ScopeView, RepaintsOnlyWhenASnapshotArrives)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    installQuietX11ErrorHandler();

    struct CountingView : ScopeComponent<float>
    {
        using ScopeComponent<float>::ScopeComponent;
        void paint (juce::Graphics& g) override { ++paints; ScopeComponent<float>::paint (g); }
        int paints = 0;
    };

    ScopeSampleQueue<float> queue;
    CountingView view (queue);
    view.setSize (144, 80);
    // In the screen's far corner: the other test programs of a parallel run share the display, and
    // a window of theirs over this one would expose it again.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        view.setTopLeftPosition (display->totalArea.getBottomRight() - juce::Point<int> (160, 96));
    view.addToDesktop (0);
    view.setVisible (true);
    // The first paint of a new window, however long a busy machine takes to get to it.
    for (int waited = 0; waited < 5000 && view.paints == 0; waited += 50)
        testsupport::pumpMessages (50);

    // The display may expose the new window again a little later (seen on a busy machine): wait
    // for a quiet 300 ms, 9 ticks. A view that repainted on every tick would never get one.
    for (int waited = 0; waited < 5000; waited += 300)
    {
        view.paints = 0;
        testsupport::pumpMessages (300);
        if (view.paints == 0)
            break;
    }

    view.paints = 0;
    testsupport::pumpMessages (500);   // about 15 ticks with nothing pending
    EXPECT_EQ (view.paints, 0);

    queue.push (filledWith (0.5f).data(), bufferSize);
    testsupport::pumpMessages (200);
    EXPECT_GE (view.paints, 1);
    EXPECT_EQ (view.getSampleData()[0], 0.5f);

    view.removeFromDesktop();
}

TEST_F (ViewFixture, SineWaveSnapshot)
{
    // Three cycles at 0.8: the trace follows 40 - 0.4 x 80 x 0.8 x sin(...) across the 144 columns.
    const auto cycles = 3.0, amplitude = 0.8;
    Buffer b;
    for (size_t i = 0; i < bufferSize; ++i)
        b[i] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * cycles * (double) i / (double) bufferSize));
    queue.push (b.data(), bufferSize);
    view.timerCallback();

    EXPECT_TRUE (testsupport::saveSnapshot (view, "oscilloscope-sine").existsAsFile());
    const auto image = view.createComponentSnapshot (view.getLocalBounds());

    for (int x = 1; x < 143; x += 7)
    {
        // Column x shows the sample x * 511 / 144 of the 512 (the centre of the pixel).
        const auto position = ((double) x + 0.5) * 511.0 / 144.0;
        const auto value = amplitude * std::sin (juce::MathConstants<double>::twoPi * cycles * position / (double) bufferSize);
        const auto expectedRow = 40.0 - 32.0 * value;
        const auto row = traceRow (image, x);
        EXPECT_NEAR ((double) row, expectedRow - 0.5, 2.0) << "column " << x;

        // The trace is the scope's cyan over its dark background, never anything else.
        const auto ink = image.getPixelAt (x, row);
        EXPECT_LE (ink.getRed(), 0x24) << "column " << x;
        EXPECT_GT (ink.getBlue(), 0x80) << "column " << x;
        EXPECT_GT (ink.getGreen(), ink.getRed()) << "column " << x;
    }

    // Above the crests and below the troughs there is only background.
    for (int x : { 10, 70, 130 })
        for (int y : { 0, 10, 70, 79 })
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xff242424u) << x << ", " << y;
}
}
