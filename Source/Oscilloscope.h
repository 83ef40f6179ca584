#pragma once

#include <juce_core/juce_core.h>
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

    // Message thread. An empty queue leaves outputBuffer unchanged.
    void pop (SampleType* outputBuffer)
    {
        int start1, size1, start2, size2;
        abstractFifo.prepareToRead (1, start1, size1, start2, size2);

        jassert (size1 <= 1);
        jassert (size2 == 0);

        if (size1 > 0)
            std::copy (buffers[(size_t) start1].begin(), buffers[(size_t) start1].end(), outputBuffer);

        abstractFifo.finishedRead (size1);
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
