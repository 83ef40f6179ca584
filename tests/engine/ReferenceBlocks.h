#pragma once

// Plain writings of blocks that the engine keeps in a faster form: the phase shapers computed
// from the shape value every time (the voice keeps their shape-only parts between samples)
// and the filter sample that sets both stages up every time (the voice's StateVariableFilter
// sets them up only when an input changed). Tests hold the fast forms to these.
#include "engine/blocks/FilterStage.h"
#include "engine/blocks/Waveforms.h"

namespace dsp
{
    inline float basicShape (float p, float h) noexcept { return basicShapeWithK (p, basicShapeK (h)); }

    inline float synchronizeShape (float p, float h) noexcept { return synchronizeShapeWithFactor (p, synchronizeFactor (h)); }

    inline float phaseModulationShape (float p, float h, float partnerOutput) noexcept
    {
        return phaseModulationShapeWithDepth (p, phaseModulationDepth (h), partnerOutput);
    }

    // Phase shaper, with the partner outputs already chosen for this oscillator; a switched
    // off partner is passed as absent.
    inline float shapePhase (int mode, float p, float h, bool firstPartnerOn, float firstPartner,
                             bool thirdPartnerOn, float thirdPartner) noexcept
    {
        switch (mode)
        {
            case basicShaper:          return basicShape (p, h);
            case synchronizeShaper:    return synchronizeShape (p, h);
            case pulsewidthShaper:     return pulsewidthShape (p, h);
            case firstPhaseModulation: return firstPartnerOn ? phaseModulationShape (p, h, firstPartner) : p;
            case thirdPhaseModulation: return thirdPartnerOn ? phaseModulationShape (p, h, thirdPartner) : p;
            default:                   return p;
        }
    }

    // One sample of the state-variable filter of the given type. Stage A serves every type;
    // stage B only runs for "LP 24dB", on stage A's output rounded to float. q0 is the
    // resonance quality, g the prewarped cutoff.
    inline float filterSample (FilterStage& stageA, FilterStage& stageB, int type, double g, float q0, float in) noexcept
    {
        switch (type)
        {
            case lowpass24:
            {
                stageA.setCoefficients (g, 1.0 / (q0 / lowpass24StageADivisor));
                stageA.setWeights (0.0, 0.0, 1.0);
                const auto a = (float) stageA.process (in);
                stageB.setCoefficients (g, lowpass24StageBDamping);
                stageB.setWeights (0.0, 0.0, 1.0);
                return (float) stageB.process (a);
            }
            case bandpass12:
                stageA.setCoefficients (g, 1.0 / (q0 / lowpass12Divisor));
                stageA.setWeights (0.0, 1.0, 0.0);
                return (float) stageA.process (in);
            case highpass12:
            {
                const auto k = 1.0 / (q0 / lowpass12Divisor);
                stageA.setCoefficients (g, k);
                stageA.setWeights (1.0, -k, -1.0);
                return (float) stageA.process (in);
            }
            default:
                stageA.setCoefficients (g, 1.0 / (q0 / lowpass12Divisor));
                stageA.setWeights (0.0, 0.0, 1.0);
                return (float) stageA.process (in);
        }
    }
}
