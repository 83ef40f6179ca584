#include "Phrases.h"

#include <cmath>
#include <functional>
#include <map>

namespace Phrases
{
namespace
{
    constexpr double beat = 0.5;        // 120 BPM
    constexpr double step = beat / 4;   // a sixteenth

    class Writer
    {
    public:
        // Where the following events go: an MPE controller gives each note a channel of its own.
        int channel = 1;

        void note (int number, double start, double length, float velocity)
        {
            seq.addEvent (juce::MidiMessage::noteOn (channel, number, velocity), start);
            seq.addEvent (juce::MidiMessage::noteOff (channel, number), start + length);
        }

        // A sixteenth-note line: one entry per step, 0 for a rest; a gate above 1 overlaps the
        // next note, which is what makes legato patches slide.
        void line (std::initializer_list<int> notes, double start, float gate, float accent, float normal)
        {
            int index = 0;
            for (auto number : notes)
            {
                if (number > 0)
                    note (number, start + index * step, step * gate, index % 4 == 0 ? accent : normal);
                ++index;
            }
        }

        void wheel (int value, double time)
        {
            seq.addEvent (juce::MidiMessage::pitchWheel (channel, value), time);
        }

        // Moves a 14-bit pitch wheel, channel pressure or a controller in small steps.
        void bend (double start, double end, int from, int to)
        {
            ramp (start, end, from, to, [this] (int v) { return juce::MidiMessage::pitchWheel (channel, juce::jmin (v, 16383)); });
        }

        void pressure (double start, double end, int from, int to)
        {
            ramp (start, end, from, to, [this] (int v) { return juce::MidiMessage::channelPressureChange (channel, v); });
        }

        void controller (int number, double start, double end, int from, int to)
        {
            ramp (start, end, from, to, [this, number] (int v) { return juce::MidiMessage::controllerEvent (channel, number, v); });
        }

        // A sung vibrato on the pitch wheel: depth in wheel units around the centre.
        void vibrato (double start, double end, double rate, int depth)
        {
            for (double t = start; t < end; t += 0.02)
                wheel (8192 + (int) std::lround (depth * std::sin (juce::MathConstants<double>::twoPi * rate * (t - start))), t);
            wheel (8192, end);
        }

        juce::MidiMessageSequence finish()
        {
            seq.updateMatchedPairs();
            seq.sort();
            return seq;
        }

    private:
        template <typename Make>
        void ramp (double start, double end, int from, int to, Make make)
        {
            const int steps = juce::jmax (1, (int) ((end - start) / 0.02));
            for (int i = 0; i <= steps; ++i)
                seq.addEvent (make (from + (to - from) * i / steps), start + (end - start) * i / steps);
        }

        juce::MidiMessageSequence seq;
    };

    using Builder = std::function<void (Writer&)>;

    const std::map<juce::String, Builder>& library()
    {
        static const std::map<juce::String, Builder> phrases {
            // Legato, the note memory and a pitch bend: what the renderer plays when nothing else is asked.
            { "demo", [] (Writer& w)
              {
                  const int line[] = { 45, 52, 57, 60, 64, 60, 57, 52, 43, 50, 55, 59, 62, 59, 55, 50 };
                  for (int i = 0; i < 16; ++i)
                      w.note (line[i], i * beat * 0.5, beat * 0.45, i % 4 == 0 ? 1.0f : 0.7f);

                  // Overlapping keys: the last one is released first and the held one returns.
                  w.note (45, 8 * beat, 4 * beat, 0.9f);
                  w.note (57, 9 * beat, 1 * beat, 0.8f);
                  for (int i = 0; i <= 16; ++i)
                      w.wheel (8192 + i * 256, 10 * beat + i * 0.03);
                  w.wheel (8192, 12 * beat);
              } },

            // Two bars of staccato sixteenths with accents on the beat, then a held root.
            { "bass line", [] (Writer& w)
              {
                  w.line ({ 33, 0, 33, 45, 0, 33, 43, 0, 33, 0, 40, 33, 45, 0, 43, 40 }, 0.0, 0.7f, 1.0f, 0.65f);
                  w.line ({ 36, 0, 36, 48, 0, 36, 43, 0, 38, 0, 38, 50, 45, 43, 40, 38 }, 16 * step, 0.7f, 1.0f, 0.65f);
                  w.note (33, 32 * step, 4 * step, 0.9f);
              } },

            // Sixteenths where some notes overlap the next: legato patches slide there.
            { "acid line", [] (Writer& w)
              {
                  w.line ({ 36, 48, 0, 36, 51, 0, 36, 46, 36, 0, 48, 0, 43, 46, 48, 36 }, 0.0, 0.6f, 1.0f, 0.6f);
                  w.line ({ 36, 0, 48, 0, 39, 0, 51, 0, 36, 0, 0, 0, 46, 0, 0, 0 }, 16 * step, 1.3f, 1.0f, 0.6f);
                  w.note (34, 32 * step, 6 * step, 1.0f);
                  w.note (46, 35 * step, 2 * step, 1.0f);
              } },

            // A sung line: slurred notes (glide), a bend up into the top note and a vibrato.
            { "lead melody", [] (Writer& w)
              {
                  w.note (64, 0.0, 0.9, 0.8f);
                  w.note (67, 0.75, 0.55, 0.9f);
                  w.note (71, 1.25, 1.1, 1.0f);
                  w.bend (1.6, 1.9, 8192, 16383);
                  w.bend (2.1, 2.3, 16383, 8192);
                  w.note (69, 2.5, 0.25, 0.7f);
                  w.note (67, 2.75, 0.3, 0.7f);
                  w.note (64, 3.0, 0.6, 0.8f);
                  w.note (62, 3.5, 0.3, 0.7f);
                  w.note (64, 3.75, 1.75, 0.9f);
                  w.vibrato (4.3, 5.5, 5.5, 500);
                  w.controller (1, 4.3, 5.0, 0, 110);
              } },

            // An MPE controller's line (lower zone, member range 48): each note on its own channel
            // slides into its pitch and swells with its own pressure and CC 74; the second overlaps
            // the first and bends up a tone, and its release returns to the first, still
            // singing with its own vibrato; the last note falls an octave at its end.
            { "mpe lead", [] (Writer& w)
              {
                  constexpr int semitone = 8192 / 48;
                  w.channel = 2;
                  w.wheel (8192 - semitone, 0.0);
                  w.pressure (0.0, 0.0, 20, 20);
                  w.controller (74, 0.0, 0.0, 30, 30);
                  w.note (60, 0.0, 2.6, 0.8f);
                  w.bend (0.0, 0.15, 8192 - semitone, 8192);
                  w.pressure (0.05, 1.0, 20, 110);
                  w.controller (74, 0.1, 1.2, 30, 100);
                  w.vibrato (1.0, 2.6, 5.5, semitone / 4);
                  w.pressure (1.9, 2.6, 110, 60);

                  w.channel = 3;
                  w.wheel (8192, 1.0);
                  w.pressure (1.0, 1.0, 90, 90);
                  w.controller (74, 1.0, 1.0, 80, 80);
                  w.note (67, 1.0, 0.8, 0.9f);
                  w.bend (1.3, 1.45, 8192, 8192 + 2 * semitone);
                  w.pressure (1.05, 1.6, 90, 120);

                  w.channel = 4;
                  w.wheel (8192, 2.8);
                  w.pressure (2.8, 2.8, 10, 10);
                  w.controller (74, 2.8, 2.8, 50, 50);
                  w.note (64, 2.8, 1.5, 0.85f);
                  w.pressure (2.85, 3.6, 10, 127);
                  w.controller (74, 3.0, 3.8, 50, 120);
                  w.bend (3.8, 4.25, 8192, 8192 - 12 * semitone);
                  w.pressure (3.8, 4.25, 127, 0);
              } },

            // Broken chords in sixteenths, Am F C G, each note short.
            { "pluck arpeggio", [] (Writer& w)
              {
                  w.line ({ 57, 60, 64, 69, 72, 69, 64, 60, 53, 57, 60, 65, 69, 65, 60, 57 }, 0.0, 0.8f, 0.95f, 0.7f);
                  w.line ({ 55, 60, 64, 67, 72, 67, 64, 60, 55, 59, 62, 67, 71, 74, 71, 67 }, 16 * step, 0.8f, 0.95f, 0.7f);
                  w.note (69, 32 * step, 3 * step, 0.9f);
              } },

            // A played melody with touch: quarter and eighth notes at several velocities.
            { "keys melody", [] (Writer& w)
              {
                  w.note (60, 0.0, 0.45, 0.6f);
                  w.note (64, 0.5, 0.45, 0.7f);
                  w.note (67, 1.0, 0.45, 0.8f);
                  w.note (72, 1.5, 0.9, 1.0f);
                  w.note (71, 2.5, 0.2, 0.5f);
                  w.note (67, 2.75, 0.2, 0.55f);
                  w.note (69, 3.0, 0.45, 0.7f);
                  w.note (65, 3.5, 0.45, 0.6f);
                  w.note (64, 4.0, 1.2, 0.8f);
              } },

            // Two long notes that swell with channel pressure; the mod wheel opens the second one.
            { "swell", [] (Writer& w)
              {
                  w.note (48, 0.0, 2.8, 0.7f);
                  w.pressure (0.3, 2.0, 0, 127);
                  w.pressure (2.0, 2.8, 127, 20);
                  w.note (55, 3.0, 2.8, 0.8f);
                  w.pressure (3.2, 5.0, 20, 110);
                  w.controller (1, 3.2, 5.2, 0, 100);
                  w.pressure (5.2, 5.8, 110, 0);
              } },

            // Held notes of one bar each: the tempo-synced LFO plays the rhythm.
            { "sequence", [] (Writer& w)
              {
                  w.note (45, 0.0, 2.0, 0.9f);
                  w.note (48, 2.0, 2.0, 0.9f);
                  w.note (43, 4.0, 2.0, 0.9f);
              } },

            // Three notes, each with the mod wheel swept up and back: the shapers move with it.
            { "sync sweep", [] (Writer& w)
              {
                  w.note (45, 0.0, 1.9, 0.9f);
                  w.controller (1, 0.1, 1.0, 0, 127);
                  w.controller (1, 1.0, 1.8, 127, 0);
                  w.note (52, 2.0, 1.9, 0.9f);
                  w.controller (1, 2.1, 3.8, 0, 127);
                  w.note (57, 4.0, 1.5, 0.9f);
                  w.controller (1, 4.0, 5.0, 127, 30);
                  w.bend (4.6, 5.2, 8192, 4096);
              } },

            // Short hits at three pitches, then one long note with the mod wheel and pressure.
            { "hits", [] (Writer& w)
              {
                  w.note (60, 0.0, 0.3, 1.0f);
                  w.note (72, 0.5, 0.3, 0.8f);
                  w.note (48, 1.0, 0.3, 0.9f);
                  w.note (60, 1.5, 2.5, 0.9f);
                  w.controller (1, 1.7, 3.5, 0, 127);
                  w.pressure (2.0, 3.5, 0, 100);
              } },
        };

        return phrases;
    }
}

juce::StringArray names()
{
    juce::StringArray result;
    for (const auto& [name, builder] : library())
        result.add (name);
    return result;
}

juce::MidiMessageSequence get (const juce::String& name)
{
    const auto found = library().find (name);
    if (found == library().end())
        return {};

    Writer writer;
    found->second (writer);
    return writer.finish();
}
}
