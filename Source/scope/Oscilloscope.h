#pragma once

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

// The sample path of the editor's oscilloscope. The audio thread captures triggered
// snapshots into a lock-free queue; the editor's scope view takes them at 30 Hz.

template <typename SampleType>
class ScopeSampleQueue
{
public:
    static constexpr size_t order = 9;
    static constexpr size_t bufferSize = 1U << order;   // 512
    static constexpr size_t numBuffers = 5;

    // Audio thread. A full queue drops the offered buffer.
    void push (const SampleType* dataToPush, size_t numSamples)
    {
        jassert (numSamples <= bufferSize);

        int start1, size1, start2, size2;
        abstractFifo.prepareToWrite (1, start1, size1, start2, size2);

        jassert (size1 <= 1);
        jassert (size2 == 0);

        if (size1 > 0)
            std::copy (dataToPush, dataToPush + juce::jmin (bufferSize, numSamples), buffers[(size_t) start1].begin());

        abstractFifo.finishedWrite (size1);
    }

    // Message thread. An empty queue leaves outputBuffer unchanged and returns false.
    bool pop (SampleType* outputBuffer)
    {
        int start1, size1, start2, size2;
        abstractFifo.prepareToRead (1, start1, size1, start2, size2);

        jassert (size1 <= 1);
        jassert (size2 == 0);

        if (size1 > 0)
            std::copy (buffers[(size_t) start1].begin(), buffers[(size_t) start1].end(), outputBuffer);

        abstractFifo.finishedRead (size1);
        return size1 > 0;
    }

    int getNumReady() const noexcept { return abstractFifo.getNumReady(); }

private:
    juce::AbstractFifo abstractFifo { (int) numBuffers };
    std::array<std::array<SampleType, bufferSize>, numBuffers> buffers {};
};

template <typename SampleType>
class ScopeTriggerCollector
{
public:
    explicit ScopeTriggerCollector (ScopeSampleQueue<SampleType>& queueToUse) : audioBufferQueue (queueToUse) {}

    // Audio thread: one pass over the block, at most one 512-sample copy.
    void process (const SampleType* data, size_t numSamples)
    {
        size_t index = 0;

        if (state == State::waitingForTrigger)
        {
            while (index < numSamples)
            {
                const auto currentSample = data[index++];

                if (currentSample >= triggerLevel && prevSample < triggerLevel)
                {
                    numCollected = 0;
                    state = State::collecting;
                    break;
                }

                prevSample = currentSample;
            }
        }

        if (state == State::collecting)
        {
            while (index < numSamples)
            {
                buffer[numCollected++] = data[index++];

                if (numCollected == buffer.size())
                {
                    audioBufferQueue.push (buffer.data(), buffer.size());
                    state = State::waitingForTrigger;
                    // Far above the trigger level, so the very next sample can never be a rising edge.
                    prevSample = SampleType (100);
                    break;
                }
            }
        }
    }

private:
    static constexpr auto triggerLevel = SampleType (0.001);

    enum class State { waitingForTrigger, collecting };

    std::array<SampleType, ScopeSampleQueue<SampleType>::bufferSize> buffer {};
    State state { State::waitingForTrigger };
    ScopeSampleQueue<SampleType>& audioBufferQueue;
    size_t numCollected = 0;
    SampleType prevSample = SampleType (100);
};

// The editor's view of the captured snapshots: 512 samples across the full width, +1 drawn
// 0.4 of the height above the middle.
template <typename SampleType>
class ScopeComponent : public juce::Component,
                       private juce::Timer
{
public:
    using Queue = ScopeSampleQueue<SampleType>;

    explicit ScopeComponent (Queue& queueToUse) : audioBufferQueue (queueToUse)
    {
        sampleData.fill (SampleType (0));   // a fresh view shows a flat line through the middle
        setOpaque (true);                   // paint fills every pixel, so nothing behind it is redrawn
        startTimerHz (30);
    }

    // Takes at most one pending snapshot, and repaints only when one arrived: an idle editor
    // (no sound, so no snapshots) draws nothing 30 times a second.
    void timerCallback() override
    {
        if (audioBufferQueue.pop (sampleData.data()))
            repaint();
    }

    void paint (juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat();
        const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

        g.setColour (juce::Colour (0xff242424));
        g.fillRect (area);
        g.setColour (juce::Colour (0xff00c3e3));

        const auto centreY = y + h - 0.5f * h;
        const auto gain = -0.4f * h;
        const auto left = (x + w) - w;
        const auto width = (x + w) - left;
        constexpr auto segments = (float) (Queue::bufferSize - 1);

        for (size_t i = 0; i + 1 < Queue::bufferSize; ++i)
            g.drawLine (left + (float) i * width / segments,
                        centreY + gain * (float) sampleData[i],
                        left + (float) (i + 1) * width / segments,
                        centreY + gain * (float) sampleData[i + 1],
                        1.0f);
    }

    void resized() override {}

    const std::array<SampleType, Queue::bufferSize>& getSampleData() const noexcept { return sampleData; }

private:
    Queue& audioBufferQueue;
    std::array<SampleType, Queue::bufferSize> sampleData {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeComponent)
};
