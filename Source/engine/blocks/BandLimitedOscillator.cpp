#include "engine/blocks/BandLimitedOscillator.h"

#include <cmath>
#include <vector>

namespace dsp::bandlimited
{
    namespace
    {
        double besselI0 (double x) noexcept
        {
            double sum = 1.0, term = 1.0;

            for (int k = 1; k < 64; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;

                if (term < sum * 1e-18)
                    break;
            }

            return sum;
        }

        // Kaiser beta for about 100 dB of stop-band attenuation.
        constexpr double beta = 10.06;

        double kernel (double t) noexcept
        {
            if (std::abs (t) >= halfWidth)
                return 0.0;

            constexpr double pi = 3.141592653589793;
            const auto x = 2.0 * cutoff * t;
            const auto sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
            const auto r = t / halfWidth;
            return 2.0 * cutoff * sinc * besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
        }

        ResidualTables makeTables()
        {
            // The step and its integral on a fine grid, by the trapezoid rule (the kernel and
            // the band-limited step are smooth, so the grid's error is far below a float's).
            constexpr int fine = 16;
            constexpr int perSample = rows * fine;
            constexpr int points = width * perSample + 1;
            std::vector<double> h (points), step (points), integral (points);

            for (int i = 0; i < points; ++i)
                h[(size_t) i] = kernel ((double) i / perSample - halfWidth);

            const double dt = 1.0 / perSample;
            step[0] = 0.0;

            for (int i = 1; i < points; ++i)
                step[(size_t) i] = step[(size_t) i - 1] + 0.5 * dt * (h[(size_t) i - 1] + h[(size_t) i]);

            const auto total = step[(size_t) points - 1];

            for (auto& v : step)
                v /= total;

            integral[0] = 0.0;

            for (int i = 1; i < points; ++i)
                integral[(size_t) i] = integral[(size_t) i - 1] + 0.5 * dt * (step[(size_t) i - 1] + step[(size_t) i]);

            ResidualTables t {};

            for (int row = 0; row <= rows; ++row)
            {
                for (int j = 0; j < width; ++j)
                {
                    // tau = j - halfWidth + row / rows, the sample's time after the discontinuity.
                    const auto index = j * perSample + row * fine;
                    const auto tau = (double) index / perSample - halfWidth;
                    // Column j spans tau from j - halfWidth to one sample later: the step is
                    // taken in the whole column or not at all, so each column interpolates smoothly.
                    const auto stepResidual = index < points ? step[(size_t) index] - (j >= halfWidth ? 1.0 : 0.0) : 0.0;
                    const auto rampResidual = index < points ? integral[(size_t) index] - (tau > 0.0 ? tau : 0.0) : 0.0;
                    t.step[row][j] = (float) stepResidual;
                    t.ramp[row][j] = (float) rampResidual;
                }
            }

            // The oversampled modes' points: point i of a sample lies (i + 1) / subSamples after
            // the previous sample; each carries 1 / subSamples of the kernel's area.
            const auto scaled = [&] (double tau) { return kernel (tau) / total / subSamples; };

            for (int i = 0; i < subSamples; ++i)
                for (int j = 0; j < width; ++j)
                    t.sub[i][j] = (float) scaled ((double) (j - halfWidth + 1) - (double) (i + 1) / subSamples);

            // u = index / subSamples - halfWidth, a sample's time after the first point at or
            // after a discontinuity: the sum over that point and all later ones.
            std::vector<double> gD ((size_t) (subSamples * width)), g1D ((size_t) (subSamples * width));

            for (int index = 0; index < width * subSamples; ++index)
            {
                const auto u = (double) index / subSamples - halfWidth;
                double g = 0.0, g1 = 0.0;

                for (int l = 0; l < (2 * halfWidth + 2) * subSamples; ++l)
                {
                    const auto v = scaled (u - (double) l / subSamples);
                    g += v;
                    g1 += v * (double) l / subSamples;
                }

                // Row r holds the indices r + j * subSamples, the ones one discontinuity reads.
                t.subStep[index % subSamples][index / subSamples] = (float) g;
                t.subRamp[index % subSamples][index / subSamples] = (float) g1;
                gD[(size_t) ((index % subSamples) * width + index / subSamples)] = g;
                g1D[(size_t) ((index % subSamples) * width + index / subSamples)] = g1;
            }

            for (int row = 0; row < rows; ++row)
            {
                // The first point at or after a discontinuity d = (row + 0.5) / rows samples back.
                const auto middle = (row + 0.5) / rows;
                auto next = (int) std::ceil ((1.0 - middle) * subSamples) - 1;
                next = next < 0 ? 0 : (next > subSamples - 1 ? subSamples - 1 : next);
                const auto k = (size_t) (subSamples - (next + 1));

                for (int end = 0; end < 2; ++end)
                {
                    const auto d = (double) (row + end) / rows;
                    const auto delta = (double) (next + 1) / subSamples - (1.0 - d);

                    for (int j = 0; j < width; ++j)
                    {
                        const auto index = j * perSample + (row + end) * fine;
                        const auto bandLimitedStep = index < points ? step[(size_t) index] : 1.0;
                        const auto tau = (double) index / perSample - halfWidth;
                        const auto bandLimitedRamp = index < points ? integral[(size_t) index] : tau;
                        const auto g = gD[k * width + (size_t) j], g1 = g1D[k * width + (size_t) j];
                        t.overStep[row][end][j] = (float) (bandLimitedStep - g);
                        t.overRamp[row][end][j] = (float) (bandLimitedRamp - g1 - delta * g);
                    }
                }
            }

            return t;
        }

        // Built once when the program loads, never on the audio thread.
        const ResidualTables tables = makeTables();
    }

    const ResidualTables& residualTables() noexcept { return tables; }
}
