#pragma once

// The 29 tempo-synchronised note values of the LFO's rate and fade-in, as lengths in
// beats × 60 (length / tempo is seconds), from "16 bars" down to "1/64t".
namespace noteValues
{
    constexpr int count = 29;

    constexpr float lengths[count] = { 3840.0f, 2880.0f, 2400.0f, 1920.0f, 1440.0f, 1200.0f, 960.0f, 720.0f,
                                       480.0f, 360.0f, 240.0f, 180.0f, 120.0f, 90.0f, 80.0f, 60.0f, 45.0f,
                                       40.0f, 30.0f, 22.5f, 20.0f, 15.0f, 11.25f, 10.0f, 7.5f, 5.625f, 5.0f,
                                       3.75f, 2.5f };

    // Their names, as the LFO panel's knobs show them.
    constexpr const char* names[count] = { "16 bars", "12 bars", "10 bars", "8 bars", "6 bars", "5 bars", "4 bars",
                                           "3 bars", "2 bars", "1.5 bars", "1 bar", "1/2d", "1/2", "1/4d", "1/2t",
                                           "1/4", "1/8d", "1/4t", "1/8", "1/16d", "1/8t", "1/16", "1/32d", "1/16t",
                                           "1/32", "1/64d", "1/32t", "1/64", "1/64t" };

    // Multiples of 100/29, rounded to two decimals.
    constexpr double frequencyEdges[count - 1] = { 3.45, 6.9, 10.34, 13.79, 17.24, 20.69, 24.14, 27.59, 31.03,
                                                   34.48, 37.93, 41.38, 44.83, 48.28, 51.72, 55.17, 58.62, 62.07,
                                                   65.52, 68.97, 72.41, 75.86, 79.31, 82.76, 86.21, 89.66, 93.1,
                                                   96.55 };

    // Multiples of 10000/29, rounded to two decimals.
    constexpr double fadeInEdges[count - 1] = { 344.83, 689.66, 1034.48, 1379.31, 1724.14, 2068.97, 2413.79,
                                                2758.62, 3103.45, 3448.28, 3793.1, 4137.93, 4482.76, 4827.59,
                                                5172.41, 5517.24, 5862.07, 6206.9, 6551.72, 6896.55, 7241.38,
                                                7586.21, 7931.03, 8275.86, 8620.69, 8965.52, 9310.34, 9655.17 };

    // A bin includes its lower edge.
    inline int binOf (const double* edges, double value) noexcept
    {
        int n = 0;

        while (n < count - 1 && value >= edges[n])
            ++n;

        return n;
    }

    // Low "LFO | Frequency" values select long notes.
    inline int frequencyIndex (double value) noexcept  { return binOf (frequencyEdges, value); }

    // High "LFO | Fade In" values select long fades. Values above 0 but below the lowest bin
    // get the shortest fade, as their neighbours do: the knob's first step, 0.01 as a float,
    // lies just below the double 0.01 where the bins start.
    inline int fadeInIndex (double value) noexcept
    {
        if (value > 0.0 && value < 0.01)
            return count - 1;

        return count - 1 - binOf (fadeInEdges, value);
    }

    inline float frequencyLength (double value) noexcept  { return lengths[frequencyIndex (value)]; }

    // 0 for no fade.
    inline float fadeInLength (double value) noexcept
    {
        return value == 0.0 ? 0.0f : lengths[fadeInIndex (value)];
    }
}
