#pragma once

// The oscilloscope view and the information panel are built separately from the editor
// frame. Until a build has them, the frame shows empty stand-ins of the same shape; each
// stand-in steps aside on its own as soon as the real class is part of the build.

#include <juce_gui_basics/juce_gui_basics.h>
#include <type_traits>

#include "../Oscilloscope.h"
#include "../Parameters.h"

class MorvellaAudioProcessor;

#if __has_include("InformationComponent.h")
 #include "InformationComponent.h"
using EditorInformationComponent = InformationComponent;
#else
class EditorInformationComponent : public juce::Component
{
public:
    EditorInformationComponent (MorvellaAudioProcessor&, VoicingParameters&, GlideParameters&, Oscillator1Parameters&,
                                Oscillator2Parameters&, Oscillator3Parameters&, Oscillator4Parameters&, FilterParameters&,
                                OutputParameters&, Envelope1Parameters&, Envelope2Parameters&, LFOParameters&,
                                PitchwheelParameters&, VelocityParameters&, AftertouchParameters&,
                                Controller1Parameters&, Controller2Parameters&) {}
};
#endif

// Declared here as well; when the oscilloscope header defines the view, the declaration
// matches it and the editor uses the real class.
template <typename SampleType> class ScopeComponent;

namespace editordetail
{
    template <typename T, typename = void> struct IsComplete : std::false_type {};
    template <typename T> struct IsComplete<T, std::void_t<decltype (sizeof (T))>> : std::true_type {};

    class ScopeStandIn : public juce::Component
    {
    public:
        explicit ScopeStandIn (ScopeSampleQueue<float>&) {}
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff242424)); }
    };

    template <typename Scope>
    using ScopeOrStandIn = std::conditional_t<IsComplete<Scope>::value, Scope, ScopeStandIn>;
}

using EditorScopeComponent = editordetail::ScopeOrStandIn<ScopeComponent<float>>;
