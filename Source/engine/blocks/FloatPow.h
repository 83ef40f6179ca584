#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// (float) std::pow ((double) x, e), the same bit for bit, in less time.
//
// A table-and-polynomial power is computed in double to a relative error below 1e-13,
// far below half a float step (3e-8). Rounding it to float gives std::pow's result unless the
// exact power lies close to a float rounding midpoint; there the two could round apart, so
// those rare inputs (about 1 in 4000), and everything outside the tables' range, are
// handed to std::pow itself.
namespace dsp
{
    namespace floatPowDetail
    {
        constexpr int logBits = 8;                // table index: the top mantissa bits
        constexpr int logSize = 1 << logBits;
        constexpr int expSize = 256;              // 2^(j/256)

        struct Tables
        {
            double inverseCentre[logSize], log2Centre[logSize], exp2Step[expSize];

            Tables() noexcept
            {
                for (int i = 0; i < logSize; ++i)
                {
                    // The centre of the i-th mantissa interval keeps the polynomial's argument small.
                    const auto centre = 1.0 + (i + 0.5) / logSize;
                    inverseCentre[i] = 1.0 / centre;
                    log2Centre[i] = std::log2 (centre);
                }

                for (int j = 0; j < expSize; ++j)
                    exp2Step[j] = std::exp2 (j / (double) expSize);
            }
        };

        inline const Tables tables;

        // Double results within this many units in the last place of a float rounding midpoint
        // go to std::pow. The approximation strays at most a few hundred units (measured over every
        // 97th positive float for four exponents), std::pow under one.
        constexpr std::uint64_t midpointGuard = 1 << 16;

        // The same bits read as another type of the same size.
        template <typename To, typename From>
        To bitCast (From from) noexcept
        {
            static_assert (sizeof (To) == sizeof (From));
            To to;
            std::memcpy (&to, &from, sizeof to);
            return to;
        }

        // Out of line, so the common path stays small enough to inline.
        [[gnu::noinline, gnu::cold]] inline float viaStdPow (float x, double e) noexcept
        {
            return (float) std::pow ((double) x, e);
        }
    }

    inline float floatPow (float x, double e) noexcept
    {
        using namespace floatPowDetail;

        const auto xBits = bitCast<std::uint32_t> (x);
        const auto biasedExponent = (int) (xBits >> 23);

        // Zero, negatives, subnormals, infinities and NaN.
        if (biasedExponent == 0 || biasedExponent >= 255)
            return viaStdPow (x, e);

        const auto index = (int) ((xBits >> (23 - logBits)) & (logSize - 1));
        const auto mantissa = bitCast<float> ((xBits & 0x007fffffu) | 0x3f800000u);

        // ln (1 + r) for |r| < 2^-9: the series to r^4 is exact to about 6e-15. Its terms are
        // grouped in pairs so they need not wait for one another.
        const auto r = (double) mantissa * tables.inverseCentre[index] - 1.0;
        const auto r2 = r * r;
        const auto lnOnePlusR = r + r2 * ((-1.0 / 2.0 + r * (1.0 / 3.0)) + r2 * (-1.0 / 4.0));
        const auto log2x = (double) (biasedExponent - 127) + tables.log2Centre[index] + lnOnePlusR * 1.4426950408889634;
        const auto y = e * log2x;

        // Float results outside the normal range round differently; they are left to std::pow.
        if (! (y > -126.0 && y < 128.0))
            return viaStdPow (x, e);

        // 2^y = 2^whole * 2^(j/256) * 2^f with |f| <= 1/512; the series for e^(f ln 2) to the
        // fourth power is exact to about 1e-16.
        // Adding 1.5 * 2^52 rounds to a whole number of 256ths, read from the low bits (lrint
        // is a library call here).
        constexpr double roundingShift = 6755399441055744.0;
        const auto shifted = y * expSize + roundingShift;
        const auto steps = (int) (std::int32_t) (std::uint32_t) bitCast<std::uint64_t> (shifted);
        const auto f = (y - (shifted - roundingShift) * (1.0 / expSize)) * 0.6931471805599453;
        const auto f2 = f * f;
        const auto expF = (1.0 + f) + f2 * ((1.0 / 2.0 + f * (1.0 / 6.0)) + f2 * (1.0 / 24.0));
        const auto whole = steps >> 8;             // floor (steps / 256), also for negatives
        const auto scale = bitCast<double> ((std::uint64_t) (whole + 1023) << 52);
        const auto result = scale * tables.exp2Step[steps & (expSize - 1)] * expF;

        // The 29 bits a float drops; their midpoint is where rounding could go either way.
        const auto dropped = bitCast<std::uint64_t> (result) & ((std::uint64_t (1) << 29) - 1);
        const auto midpoint = std::uint64_t (1) << 28;
        const auto distance = dropped > midpoint ? dropped - midpoint : midpoint - dropped;

        if (distance < midpointGuard)
            return viaStdPow (x, e);

        return (float) result;
    }
}
