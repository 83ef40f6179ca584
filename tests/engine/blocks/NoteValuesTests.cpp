#include <gtest/gtest.h>
#include "engine/blocks/NoteValues.h"

#include <cmath>

namespace
{
    double edge (int j, double span) { return std::round (j * span / 29.0 * 100.0) / 100.0; }
}

TEST (NoteValues, FrequencyBinsAreMultiplesOf100Over29)
{
    EXPECT_EQ (noteValues::frequencyLength (0.01), 3840.0f);
    EXPECT_EQ (noteValues::frequencyLength (100.0), 2.5f);

    for (int j = 1; j < 29; ++j)
    {
        EXPECT_EQ (noteValues::frequencyIndex (edge (j, 100.0)), j) << j;          // lower edge included
        EXPECT_EQ (noteValues::frequencyIndex (edge (j, 100.0) - 0.001), j - 1) << j;
    }

    // The default 51.73 is "1/4": at 120 BPM one cycle per 0.5 s.
    EXPECT_EQ (noteValues::frequencyLength ((double) 51.73f), 60.0f);
    EXPECT_FLOAT_EQ (120.0f / noteValues::frequencyLength ((double) 51.73f), 2.0f);
    EXPECT_FLOAT_EQ (90.0f / noteValues::frequencyLength ((double) 51.73f), 1.5f);
}

TEST (NoteValues, FadeInBinsRunBackwards)
{
    EXPECT_EQ (noteValues::fadeInLength (0.0), 0.0f);
    EXPECT_EQ (noteValues::fadeInLength (0.01), 2.5f);
    EXPECT_EQ (noteValues::fadeInLength (10000.0), 3840.0f);
    // Below the lowest bin, the knob's first step among them, the fade is the shortest.
    EXPECT_EQ (noteValues::fadeInLength (0.005), 2.5f);
    EXPECT_EQ (noteValues::fadeInLength ((double) 0.01f), 2.5f);

    for (int j = 1; j < 29; ++j)
    {
        EXPECT_EQ (noteValues::fadeInIndex (edge (j, 10000.0)), 28 - j) << j;
        EXPECT_EQ (noteValues::fadeInIndex (edge (j, 10000.0) - 0.001), 29 - j) << j;
    }
}

TEST (NoteValues, LengthsAreBeatsTimesSixty)
{
    // 16 bars of 4/4 = 64 beats; 1/4 = one beat; 1/64t = 1/16 × 2/3 beat.
    EXPECT_EQ (noteValues::lengths[0], 64 * 60.0f);
    EXPECT_EQ (noteValues::lengths[15], 60.0f);
    EXPECT_FLOAT_EQ (noteValues::lengths[28], 60.0f / 16 * 2 / 3);
    EXPECT_FLOAT_EQ (noteValues::lengths[11], 60.0f * 3);   // 1/2d
}
