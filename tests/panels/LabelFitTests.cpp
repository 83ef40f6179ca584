#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "../widgets/WidgetTestHelpers.h"

#include <set>
#include <typeinfo>

// Every label of the window shows its whole text at its font. A label draws fitted text
// (LookAndFeel_V2::drawLabel): a line wider than the label's area less its border is squeezed
// down to the label's minimum horizontal scale and then cut, and a text with line breaks wraps
// its words at that width, so a line only a pixel too wide loses its last letter to a line that
// falls outside the label. The window is later zoomed as a whole, so the widths that count are
// the logical ones measured here.
namespace
{
    using R = juce::Rectangle<int>;

    struct Fit
    {
        float needed = 0.0f, available = 0.0f;
        bool fits() const noexcept { return needed <= available; }
    };

    juce::Rectangle<int> textAreaOf (juce::Label& label)
    {
        return label.getLookAndFeel().getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    }

    // The widest line of the text against the width the label gives it.
    Fit widthFit (juce::Label& label, const juce::String& text)
    {
        const auto font = label.getLookAndFeel().getLabelFont (label);
        Fit fit;
        fit.available = (float) textAreaOf (label).getWidth();

        juce::StringArray lines;
        lines.addLines (text);
        for (const auto& line : lines)
            fit.needed = juce::jmax (fit.needed, font.getStringWidthFloat (text.containsAnyOf ("\r\n") ? line : line.trim()));

        return fit;
    }

    // Where the letters of the text land when the label draws it, laid out as drawLabel does.
    juce::Rectangle<float> inkOf (juce::Label& label, const juce::String& text)
    {
        const auto font = label.getLookAndFeel().getLabelFont (label);
        const auto area = textAreaOf (label);

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                              (float) area.getHeight(), label.getJustificationType(),
                              juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                              label.getMinimumHorizontalScale());

        juce::Path outlines;
        glyphs.createPath (outlines);
        return outlines.getBounds();
    }

    void collectLabels (juce::Component& c, std::vector<juce::Label*>& labels)
    {
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            labels.push_back (label);

        for (auto* child : c.getChildren())
            collectLabels (*child, labels);
    }

    // "FilterComponent > juce::Slider at (8, 128, 56, 40) > label at ..." for the failure messages.
    juce::String whereIs (juce::Component& c, juce::Component& root)
    {
        juce::StringArray path;
        for (auto* p = &c; p != nullptr && p != &root; p = p->getParentComponent())
            path.insert (0, juce::String (typeid (*p).name()) + " " + p->getBounds().toString());
        return path.joinIntoString (" > ");
    }

    // The texts a label can show: what it shows now; for a control label its name and its value
    // at the range's ends, its default and double-click value (every row name for note values);
    // for a combo box's label every choice; for a slider's own box the ends and double-click value.
    juce::StringArray textsOf (juce::Label& label, const std::vector<ControlPanel*>& panels)
    {
        juce::StringArray texts { label.getText() };

        for (auto* panel : panels)
        {
            for (const auto& c : panel->getControls())
            {
                if (c.label != &label || ! c.hasControlLabel())
                    continue;

                texts.addArray ({ c.name, c.entry.name, c.entry.initialLabelText });
                const auto& e = c.entry;

                if (e.format == ValueFormat::rateNote || e.format == ValueFormat::fadeInNote)
                {
                    for (int row = 0; row < NoteValues::numRows; ++row)
                        texts.add (e.format == ValueFormat::rateNote ? NoteValues::rateName (row) : NoteValues::fadeInName (row));
                    texts.add ("Off");
                }
                else if (c.slider != nullptr)
                {
                    auto* parameter = e.parameter.get();
                    for (const auto value : { c.slider->getMinimum(), c.slider->getMaximum(), e.returnValue,
                                              (double) parameter->convertFrom0to1 (parameter->getDefaultValue()) })
                        texts.add (formatValue (value, e.format, e.suffix));
                }
            }
        }

        if (auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent()))
            for (int i = 0; i < box->getNumItems(); ++i)
                texts.add (box->getItemText (i));

        if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent()))
            for (const auto value : { slider->getMinimum(), slider->getMaximum(), slider->getDoubleClickReturnValue() })
                texts.add (slider->getTextFromValue (value));

        texts.removeEmptyStrings();
        texts.removeDuplicates (false);
        return texts;
    }

    struct LabelWalk
    {
        MorvellaAudioProcessor processor;
        std::unique_ptr<MorvellaAudioProcessorEditor> editor;
        std::vector<juce::Label*> labels;
        std::vector<ControlPanel*> panels;

        explicit LabelWalk (std::function<void (MorvellaAudioProcessor&)> setUp)
        {
            setUp (processor);
            editor = std::make_unique<MorvellaAudioProcessorEditor> (processor);
            // The panels set the label colour when they paint; the typeface is the window's own
            // from its first member on, so the widths measured here are the ones drawn.
            ControlPanel::applyDefaultLookAndFeelSettings();
            widgettest::waitForRefresh();

            std::vector<juce::Component*> roots { editor.get() };
            std::function<void (juce::Component&)> findPanels = [&] (juce::Component& c)
            {
                if (auto* panel = dynamic_cast<ControlPanel*> (&c))
                    panels.push_back (panel);
                if (auto* lfo = dynamic_cast<LFOComponent*> (&c))
                    roots.push_back (&lfo->getPopUpContent());   // the call-out's controls, not shown yet
                for (auto* child : c.getChildren())
                    findPanels (*child);
            };
            findPanels (*editor);

            for (auto* root : roots)
                collectLabels (*root, labels);
        }
    };

    struct Setting
    {
        const char* name;
        std::function<void (MorvellaAudioProcessor&)> setUp;
    };

    const Setting settings[] = {
        { "defaults", [] (MorvellaAudioProcessor&) {} },
        // The LFO's Random wave renames Pulsewidth; synchronised, its note-value labels show.
        { "random synchronised LFO", [] (MorvellaAudioProcessor& p)
          {
              widgettest::hostSet (widgettest::parameter (p, 70), 5.0f);
              widgettest::hostSet (widgettest::parameter (p, 75), 1.0f);
          } },
        { "free LFO", [] (MorvellaAudioProcessor& p) { widgettest::hostSet (widgettest::parameter (p, 75), 0.0f); } },
    };

    struct LabelsOfTheWindow : ::testing::TestWithParam<Setting> {};
}

TEST_P (LabelsOfTheWindow, EveryTextALabelCanShowFitsItsWidth)
{
    LabelWalk walk (GetParam().setUp);

    // The walk reaches the pages that are not shown and the LFO's call-out as well.
    juce::StringArray shown;
    for (auto* label : walk.labels)
        shown.add (label->getText());
    for (const auto* expected : { "LFO\nFrequency", "Controller 2 Destinations", "Reset Point", "Amplitude" })
        EXPECT_TRUE (shown.contains (expected)) << expected;

    for (auto* label : walk.labels)
    {
        for (const auto& text : textsOf (*label, walk.panels))
        {
            const auto fit = widthFit (*label, text);
            EXPECT_TRUE (fit.fits()) << whereIs (*label, *walk.editor) << ": \"" << text.replace ("\n", "\\n")
                                     << "\" needs " << fit.needed << " px at " << label->getFont().getHeight()
                                     << " px, the label gives it " << fit.available;
        }
    }
}

TEST_P (LabelsOfTheWindow, EveryNameIsDrawnWhollyInsideItsLabel)
{
    LabelWalk walk (GetParam().setUp);

    for (auto* label : walk.labels)
    {
        const auto text = label->getText();
        if (text.trim().isEmpty())
            continue;

        // The label clips its drawing to its bounds: letters outside them are lost.
        const auto ink = inkOf (*label, text);
        const auto bounds = label->getLocalBounds().toFloat();
        EXPECT_TRUE (bounds.contains (ink)) << whereIs (*label, *walk.editor) << ": \"" << text.replace ("\n", "\\n")
                                            << "\" is drawn over " << ink.toString() << ", the label is " << bounds.toString();
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, LabelsOfTheWindow, ::testing::ValuesIn (settings),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString();
                          });
