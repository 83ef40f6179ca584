/*
 * Opens an LV2 or VST3 plug-in through JUCE, plays MIDI phrases into it and measures the audio
 * that comes back. Host::load and Host::loadInstalledLv2 each settle on a description and hand it
 * to create, which returns the instance or an error text in one Loaded. A ParameterMap translates
 * between a parameter's plain value and the 0..1 value its format shows to a host. Phrases made by
 * noteAt and joined go through render, which cuts time up by a BlockPlan; its buffer then feeds
 * measure, estimatePitch or maxDifference. runAnalyse applies the same measurements to a recorded
 * file and turns them into an exit status.
 */
#include "HostAudio.h"

#include <algorithm>
#include <cmath>

namespace hostcheck
{
//==============================================================================
Host::Host()
{
    // The manager has to be filled before the loop can find anything. It owns the format objects,
    // so vst3 and lv2 are plain pointers that live as long as this Host, and one stays null when
    // the build lacks that format.
    formats.addDefaultFormats();

    for (auto* format : formats.getFormats())
    {
        if (format->getName() == "VST3") vst3 = format;
        if (format->getName() == "LV2")  lv2 = format;
    }
}

Format formatOf (const juce::File& bundle)
{
    // Whatever does not end in .lv2 counts as VST3, including a path with no extension.
    return bundle.getFileExtension().equalsIgnoreCase (".lv2") ? Format::lv2 : Format::vst3;
}

juce::String formatName (Format f)
{
    return f == Format::lv2 ? "LV2" : "VST3";
}

Loaded Host::create (const juce::PluginDescription& description, double sampleRate, int blockSize)
{
    Loaded loaded;
    loaded.description = description;
    loaded.instance = formats.createPluginInstance (description, sampleRate, blockSize, loaded.error);

    // Keeps the rule that a null instance comes with a non-empty error, which callers print as the
    // reason.
    if (loaded.instance == nullptr && loaded.error.isEmpty())
        loaded.error = "the format gave no instance";

    return loaded;
}

Loaded Host::load (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        return { nullptr, {}, "no such bundle: " + bundle.getFullPathName() };

    juce::OwnedArray<juce::PluginDescription> types;

    if (formatOf (bundle) == Format::vst3)
    {
        if (vst3 == nullptr)
            return { nullptr, {}, "this build has no VST3 hosting" };

        vst3->findAllTypesForFile (types, bundle.getFullPathName());
    }
    else
    {
        if (lv2 == nullptr)
            return { nullptr, {}, "this build has no LV2 hosting" };

        // JUCE's LV2 host only scans the standard folders; the bundle's own folder is added here,
        // once (lilv warns when a bundle is loaded twice).
        const auto folder = bundle.getParentDirectory().getFullPathName();
        if (! scannedLv2Folders.contains (folder))
        {
            lv2->searchPathsForPlugins (juce::FileSearchPath (folder), false, false);
            scannedLv2Folders.add (folder);
        }
        // The lookup goes by URI, not by path: the bundle given only decides which folder is
        // scanned. A bundle in that folder with another URI does not match and ends in the error
        // below.
        lv2->findAllTypesForFile (types, morvellaUri);
    }

    if (types.isEmpty())
        return { nullptr, {}, "no plug-in found in " + bundle.getFullPathName() };

    return create (*types.getFirst(), sampleRate, blockSize);
}

Loaded Host::loadInstalledLv2 (const juce::String& uri, double sampleRate, int blockSize)
{
    if (lv2 == nullptr)
        return { nullptr, {}, "this build has no LV2 hosting" };

    juce::OwnedArray<juce::PluginDescription> types;
    lv2->findAllTypesForFile (types, uri);

    if (types.isEmpty())
        return { nullptr, {}, "not installed: " + uri };

    return create (*types.getFirst(), sampleRate, blockSize);
}

//==============================================================================
juce::NormalisableRange<float> ParameterMap::pluginRange (const ParameterCatalogue::Entry& e)
{
    using K = ParameterCatalogue::Kind;

    switch (e.kind)
    {
        case K::floatSimple: return { e.minimum, e.maximum, 0.01f };
        // An interval of 0 means no steps. The skew is an exponent on the proportion: in a range
        // 0..100 with skew 0.5, plain 25 is proportion 0.25 and becomes 0.5.
        case K::floatShaped: return { e.minimum, e.maximum, 0.0f, e.skew };
        case K::integer:
        case K::choice:      return { e.minimum, e.maximum, 1.0f };
        case K::boolean:     return { 0.0f, 1.0f, 1.0f };
    }

    return {};
}

float ParameterMap::toNormalised (const ParameterCatalogue::Entry& e, float plain) const
{
    // Linear whatever the kind, so the skew plays no part: 25 in 0..100 is 0.25 here, even where
    // the VST3 branch gives 0.5. The maximum must differ from the minimum, and values outside the
    // range are not clamped.
    if (format == Format::lv2)
        return (plain - e.minimum) / (e.maximum - e.minimum);

    return pluginRange (e).convertTo0to1 (juce::jlimit (e.minimum, e.maximum, plain));
}

float ParameterMap::toPlain (const ParameterCatalogue::Entry& e, float normalised) const
{
    if (format == Format::lv2)
        return e.minimum + normalised * (e.maximum - e.minimum);

    // convertFrom0to1 would snap to the step; the host's value is shown as it is.
    auto range = pluginRange (e);
    range.interval = 0.0f;
    return range.convertFrom0to1 (normalised);
}

juce::String ParameterMap::expectedHostId (int id) const
{
    if (format == Format::lv2)
        return "p" + juce::String (id).paddedLeft ('0', 3);

    // JUCE's VST3 wrapper hashes the parameter ID and clears the top bit.
    const auto hash = (juce::uint32) juce::String (id).hashCode() & 0x7fffffffu;
    // For ID 17 the text "17" hashes to 49 * 31 + 55 = 1574, and the host sees that number as
    // decimal text.
    return juce::String (hash);
}

bool ParameterMap::idMatches (const juce::String& hostId, int id) const
{
    const auto expected = expectedHostId (id);

    // A full URI must have a separator right before the symbol, so a longer symbol that merely
    // ends in the same characters does not match.
    if (format == Format::lv2)
        return hostId == expected || hostId.endsWith (":" + expected) || hostId.endsWith ("#" + expected);

    return hostId == expected;
}

float legalPlain (const ParameterCatalogue::Entry& e, float plain)
{
    using K = ParameterCatalogue::Kind;
    plain = juce::jlimit (e.minimum, e.maximum, plain);

    switch (e.kind)
    {
        // Steps count from the minimum, so in a range starting at 0 the value 0.374 becomes 0.37.
        case K::floatSimple: return ParameterMap::pluginRange (e).snapToLegalValue (plain);
        case K::floatShaped: return plain;
        case K::integer:
        case K::choice:      return (float) juce::roundToInt (plain);
        case K::boolean:     return plain >= 0.5f ? 1.0f : 0.0f;
    }

    return plain;
}

//==============================================================================
Phrase noteAt (int noteNumber, int onSample, int offSample, int velocity)
{
    return { { onSample, juce::MidiMessage::noteOn (1, noteNumber, (juce::uint8) velocity) },
             { offSample, juce::MidiMessage::noteOff (1, noteNumber) } };
}

Phrase joined (std::initializer_list<Phrase> parts)
{
    Phrase all;

    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());

    // Note-offs before note-ons at the same position, as a sequencer sends them.
    std::stable_sort (all.begin(), all.end(), [] (const TimedEvent& a, const TimedEvent& b)
    {
        if (a.sample != b.sample)
            return a.sample < b.sample;

        // Two events of the same kind compare as equal, and the stable sort keeps them in the
        // order of the parts. With the opposite rule, a key repeated at one position would be
        // switched off as soon as it started. JUCE's isNoteOff also accepts a note-on with
        // velocity 0.
        return a.message.isNoteOff() && ! b.message.isNoteOff();
    });

    return all;
}

BlockPlan fixedBlocks (int size)
{
    return [size] (int) { return size; };
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const Phrase& phrase, int numSamples,
                                 const BlockPlan& plan, int numOutputChannels)
{
    const auto outputs = juce::jmax (1, juce::jmin (numOutputChannels, plugin.getTotalNumOutputChannels()));
    const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());

    juce::AudioBuffer<float> result (outputs, numSamples);
    result.clear();

    juce::AudioBuffer<float> block (channels, 4096);
    juce::MidiBuffer midi;
    size_t next = 0;
    int position = 0, emptyBlocksInARow = 0;

    while (position < numSamples)
    {
        // The last block is cut to what remains: 24000 samples in blocks of 512 make 46 full
        // blocks and one of 448. A negative answer from the plan counts as 0.
        const auto n = juce::jlimit (0, numSamples - position, plan (position));

        block.setSize (channels, n, false, false, true);
        block.clear();
        midi.clear();

        if (n > 0)
        {
            // The index only moves forward, so the phrase must be sorted by position. An event
            // exactly at position + n waits for the next block and lands there at offset 0; one at
            // or after numSamples is not sent.
            while (next < phrase.size() && phrase[next].sample < position + n)
            {
                midi.addEvent (phrase[next].message, juce::jmax (0, phrase[next].sample - position));
                ++next;
            }
        }

        // Called for empty blocks too, so a plan that returns 0 tests that the plug-in copes with
        // them.
        plugin.processBlock (block, midi);

        for (int ch = 0; ch < outputs; ++ch)
            if (n > 0)
                result.copyFrom (ch, position, block, ch, 0, n);

        position += n;

        // A plan that never advances would hang the check.
        emptyBlocksInARow = n == 0 ? emptyBlocksInARow + 1 : 0;
        if (emptyBlocksInARow > 1000)
            break;
    }

    return result;
}

//==============================================================================
Level measure (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    Level level;

    if (length < 0)
        length = buffer.getNumSamples() - start;

    double sum = 0.0;
    long count = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* x = buffer.getReadPointer (ch, start);

        for (int i = 0; i < length; ++i)
        {
            // One NaN would spoil the sum and the peak, so bad samples only clear the flag and the
            // rest is still measured.
            if (! std::isfinite (x[i]))
            {
                level.finite = false;
                continue;
            }

            const auto a = std::abs (x[i]);
            level.peak = juce::jmax (level.peak, a);
            level.clippedSamples += a >= 0.999f ? 1 : 0;
            sum += (double) x[i] * x[i];
            ++count;
        }
    }

    // All channels share one mean: a full-scale sine on one of two channels and silence on the
    // other give 0.5, not 0.707.
    level.rms = count > 0 ? std::sqrt (sum / (double) count) : 0.0;
    return level;
}

double estimatePitch (const float* samples, int numSamples, double sampleRate)
{
    // Normalised square difference (McLeod): robust for the bright waveforms of a synth, and
    // choosing the first strong peak avoids octave errors.
    const auto minLag = juce::jmax (2, (int) (sampleRate / 5000.0));
    // At 48 kHz the lags run from 9 samples to 1920, and a short excerpt limits them to half its
    // length. The window is what remains, so x[i + lag] stays inside the data at the longest lag.
    const auto maxLag = juce::jmin (numSamples / 2, (int) (sampleRate / 25.0));
    const auto window = numSamples - maxLag;

    if (maxLag <= minLag + 2 || window < 64)
        return 0.0;

    double mean = 0.0;
    for (int i = 0; i < numSamples; ++i)
        mean += samples[i];
    mean /= numSamples;

    std::vector<double> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = samples[i] - mean;

    std::vector<double> nsdf ((size_t) maxLag + 2, 0.0);

    // The second condition ends the loop at maxLag, so the extra entry at maxLag + 1 stays 0. It
    // is there because the peak search below reads the neighbour on the right.
    for (int lag = 0; lag <= maxLag + 1 && lag + window <= numSamples; ++lag)
    {
        double acf = 0.0, energy = 0.0;

        for (int i = 0; i < window; ++i)
        {
            acf += x[(size_t) i] * x[(size_t) (i + lag)];
            energy += x[(size_t) i] * x[(size_t) i] + x[(size_t) (i + lag)] * x[(size_t) (i + lag)];
        }

        nsdf[(size_t) lag] = energy > 0.0 ? 2.0 * acf / energy : 0.0;
    }

    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = juce::jmax (best, nsdf[(size_t) lag]);

    if (best < 0.5)
        return 0.0;

    // Skip the lobe around lag 0, then take the first local maximum close to the best one.
    int lag = 1;
    while (lag <= maxLag && nsdf[(size_t) lag] > 0.0)
        ++lag;

    for (; lag <= maxLag; ++lag)
    {
        const auto v = nsdf[(size_t) lag];

        // At 440 Hz and 48 kHz the period is 109.09 samples. Lag 1200 is exactly eleven periods
        // and can score highest, yet lag 109 clears the 0.9 bar first and gives the true pitch.
        if (v >= 0.9 * best && v >= nsdf[(size_t) lag - 1] && v >= nsdf[(size_t) lag + 1])
        {
            const auto a = nsdf[(size_t) lag - 1], b = v, c = nsdf[(size_t) lag + 1];
            const auto denominator = a - 2.0 * b + c;
            // The top of a parabola through the three points refines the lag: 0.8, 1.0 and 0.9
            // give 0.5 * -0.1 / -0.3, about 0.17 of a sample towards the higher neighbour. Three
            // equal points would divide by zero.
            const auto shift = std::abs (denominator) > 1e-12 ? 0.5 * (a - c) / denominator : 0.0;
            return sampleRate / ((double) lag + shift);
        }
    }

    return 0.0;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Infinity fails any comparison against a tolerance, so buffers of different shape cannot pass
    // as equal.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float worst = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto d = std::abs (a.getSample (ch, i) - b.getSample (ch, i));
            worst = std::isfinite (d) ? juce::jmax (worst, d) : std::numeric_limits<float>::infinity();
        }

    return worst;
}

double noteFrequency (int noteNumber)
{
    return 440.0 * std::pow (2.0, (noteNumber - 69) / 12.0);
}

//==============================================================================
int runAnalyse (const juce::File& wav, double expectedHz, float maxPeak, double fromSeconds, int expectedOnset, int onsetTolerance)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));

    if (reader == nullptr)
    {
        std::printf ("analyse: cannot read %s\n", wav.getFullPathName().toRawUTF8());
        return 1;
    }

    const auto rate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);

    const auto level = measure (audio);
    const auto window = (int) (0.25 * rate);
    auto start = juce::jlimit (0, audio.getNumSamples(), (int) (fromSeconds * rate));

    // A negative start means: the loudest quarter second (a recording starts anywhere in the loop).
    if (fromSeconds < 0.0)
    {
        double loudest = -1.0;
        // Windows overlap, moving on by a fifth of their length. A file shorter than one window
        // skips the loop and leaves start at 0.
        for (int from = 0; from + window <= audio.getNumSamples(); from += window / 5)
        {
            const auto rms = measure (audio, from, window).rms;
            if (rms > loudest)
            {
                loudest = rms;
                start = from;
            }
        }
    }

    const auto length = juce::jmin (audio.getNumSamples() - start, window);
    // Pitch comes from the first channel and this excerpt only, while the level above covers the
    // whole file.
    const auto pitch = length > 0 ? estimatePitch (audio.getReadPointer (0, start), length, rate) : 0.0;

    std::printf ("analyse %s: %d channels, %.3f s at %.0f Hz, peak %.4f (%.1f dBFS), rms %.4f, "
                 "samples at full scale %d, pitch %.2f Hz (expected %.2f Hz)\n",
                 wav.getFileName().toRawUTF8(), audio.getNumChannels(), audio.getNumSamples() / rate, rate,
                 level.peak, juce::Decibels::gainToDecibels (level.peak, -200.0f), level.rms,
                 level.clippedSamples, pitch, expectedHz);

    int failures = 0;
    auto fail = [&] (const char* why) { std::printf ("analyse: FAIL %s\n", why); ++failures; };

    if (! level.finite)                                    fail ("non-finite samples");
    if (level.rms < 1.0e-3)                                fail ("the recording is silent");
    if (level.peak > maxPeak || level.clippedSamples > 0)  fail ("the recording clips");
    if (expectedHz > 0.0 && std::abs (pitch - expectedHz) > 0.01 * expectedHz)
        fail ("wrong pitch");

    if (expectedOnset >= 0)
    {
        // The first sample above -80 dBFS on any channel: an idle instrument gives exact zeros.
        int onset = -1;
        for (int i = 0; i < audio.getNumSamples() && onset < 0; ++i)
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                if (std::abs (audio.getSample (ch, i)) > 1.0e-4f)
                    onset = i;

        std::printf ("analyse %s: onset at sample %d (expected %d, difference %d, tolerance %d)\n",
                     wav.getFileName().toRawUTF8(), onset, expectedOnset, onset - expectedOnset, onsetTolerance);

        // The test for -1 is needed on its own: with position 0 expected and a tolerance of 1, a
        // recording without any onset would otherwise pass.
        if (onset < 0 || std::abs (onset - expectedOnset) > onsetTolerance)
            fail ("the note does not start where it was placed");
    }

    return failures == 0 ? 0 : 1;
}
}
