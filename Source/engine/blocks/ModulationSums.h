#pragma once

// The modulation matrix's one-sample plumbing: the thirteen sums that the sources fill and the
// destinations empty, and a source's amounts and target switches as plain values for one render
// call. The voice reads the parameters into a ModulationSource once per call.
namespace modulation
{
    // What the sources send to each destination within one sample. No member initialisers:
    // arrays of these are scratch space; "Sums x {}" is all zero.
    struct Sums
    {
        float transpose[3], phase[3], shape[2];
        float cutoff, lfoFrequency, lfoLevel;
        float envelopeLevel[2];
    };

    // A destination reads its sum once per sample and leaves it empty for the next one.
    [[gnu::always_inline]] inline float take (float& sum) noexcept
    {
        const auto value = sum;
        sum = 0.0f;
        return value;
    }

    // Phase, shape, LFO level and envelope level sums are percentages of their range.
    [[gnu::always_inline]] inline float percent (float sum) noexcept { return (float) (sum * 0.01); }

    // Cutoff sums in semitones: an amount of 100 at full source spans 20 Hz to 20 kHz.
    [[gnu::always_inline]] inline float cutoffSemitones (float sum) noexcept { return (float) (sum * 1.195894); }

    // One source's amounts and switches. Sources of the first set (velocity, controller 1,
    // envelope 2) leave phase and envelope levels at 0; those of the second set (aftertouch,
    // controller 2, the LFO) leave shape and the LFO's rate and level at 0.
    struct Source
    {
        bool on = false;
        float transpose = 0.0f, shape = 0.0f, phase = 0.0f, cutoff = 0.0f;
        float lfoFrequency = 0.0f, lfoLevel = 0.0f, envelopesLevel = 0.0f;
        bool transposeTo[3] {}, shapeTo[2] {}, phaseTo[3] {}, envelopeLevelTo[2] {};

        // Whether the source adds anything to a sum.
        bool modulates() const noexcept
        {
            return on && (transpose != 0.0f || shape != 0.0f || phase != 0.0f || cutoff != 0.0f
                          || lfoFrequency != 0.0f || lfoLevel != 0.0f || envelopesLevel != 0.0f);
        }

        // Adds amount × value to every switched-on target of every amount that is not 0, in the
        // order of the destination tables. The power switch is the caller's to test.
        [[gnu::always_inline]] inline void addTo (Sums& sums, float value) const noexcept
        {
            addToAllButEnvelopeLevels (sums, value);
            addToEnvelopeLevels (sums, value);
        }

        // The two halves of addTo: a source that holds its value for a whole call adds the first
        // once, while the envelope levels, which carry the LFO's amount from the previous
        // sample, take the second every sample on top of it.
        [[gnu::always_inline]] inline void addToAllButEnvelopeLevels (Sums& sums, float value) const noexcept
        {
            if (transpose != 0.0f)
            {
                const auto add = transpose * value;
                for (int n = 0; n < 3; ++n)
                    if (transposeTo[n]) sums.transpose[n] += add;
            }

            if (shape != 0.0f)
            {
                const auto add = shape * value;
                for (int n = 0; n < 2; ++n)
                    if (shapeTo[n]) sums.shape[n] += add;
            }

            if (phase != 0.0f)
            {
                const auto add = phase * value;
                for (int n = 0; n < 3; ++n)
                    if (phaseTo[n]) sums.phase[n] += add;
            }

            if (cutoff != 0.0f)
                sums.cutoff += cutoff * value;

            if (lfoFrequency != 0.0f)
                sums.lfoFrequency += lfoFrequency * value;

            if (lfoLevel != 0.0f)
                sums.lfoLevel += lfoLevel * value;
        }

        [[gnu::always_inline]] inline void addToEnvelopeLevels (Sums& sums, float value) const noexcept
        {
            if (envelopesLevel != 0.0f)
            {
                const auto add = envelopesLevel * value;
                for (int n = 0; n < 2; ++n)
                    if (envelopeLevelTo[n]) sums.envelopeLevel[n] += add;
            }
        }
    };
}
