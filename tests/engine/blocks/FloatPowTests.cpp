#include <gtest/gtest.h>
#include "engine/blocks/FloatPow.h"

#include <cstdint>
#include <cstring>
#include <limits>

using dsp::floatPow;

namespace
{
    float fromBits (std::uint32_t b)
    {
        float x;
        std::memcpy (&x, &b, sizeof x);
        return x;
    }

    std::uint32_t bitsOf (float x)
    {
        std::uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    // Both NaN, or the same bits.
    ::testing::AssertionResult sameAsStdPow (float x, double e)
    {
        const auto expected = (float) std::pow ((double) x, e);
        const auto actual = floatPow (x, e);

        if ((std::isnan (expected) && std::isnan (actual)) || bitsOf (expected) == bitsOf (actual))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "x " << std::hexfloat << x << " e " << e
                                             << ": " << actual << " instead of " << expected;
    }

    // The envelope curve's exponent and others of both signs, small and large.
    const double exponents[] = { 2.3784142402328, 0.5, 1.0, -1.3, 7.1, 0.001 };
}

TEST (FloatPow, MatchesStdPowBitForBitAcrossAllPositiveFloats)
{
    // Every 4099th positive finite float, subnormals included.
    for (auto e : exponents)
        for (std::uint32_t b = 1; b < 0x7f800000u; b += 4099)
            ASSERT_TRUE (sameAsStdPow (fromBits (b), e));
}

TEST (FloatPow, MatchesStdPowDenselyOverTheEnvelopePositions)
{
    // Decay and release positions run from 1 down to 0; every 3rd float of [2^-4, 1].
    for (auto b = bitsOf (0.0625f); b <= bitsOf (1.0f); b += 3)
        ASSERT_TRUE (sameAsStdPow (fromBits (b), 2.3784142402328));
}

TEST (FloatPow, InputsNearRoundingMidpointsStillMatch)
{
    // Where the exact power lies near a float rounding midpoint the approximation could round
    // the other way; find such inputs with std::pow and check them all.
    int nearMidpoint = 0;

    for (auto b = bitsOf (0.001f); b <= bitsOf (1.0f) && nearMidpoint < 200; ++b)
    {
        const auto x = fromBits (b);
        const auto exact = std::pow ((double) x, 2.3784142402328);
        std::uint64_t bits;
        std::memcpy (&bits, &exact, sizeof bits);
        const auto dropped = (std::int64_t) (bits & ((std::uint64_t (1) << 29) - 1));

        if (std::abs (dropped - (std::int64_t (1) << 28)) < (1 << 12))
        {
            ++nearMidpoint;
            ASSERT_TRUE (sameAsStdPow (x, 2.3784142402328));
        }
    }

    EXPECT_EQ (nearMidpoint, 200);
}

TEST (FloatPow, SpecialInputsGiveStdPowsResults)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const float inputs[] = { 0.0f, -0.0f, 1.0f, -1.0f, -0.5f, 2.0f, inf, -inf,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::max(),
                             1.0e-30f, 1.0e30f };

    for (auto e : exponents)
        for (auto x : inputs)
            EXPECT_TRUE (sameAsStdPow (x, e));
}
