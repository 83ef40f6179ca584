#include "tuning/Tuning.h"

#include <cmath>

namespace tuning
{
namespace
{
    // Files are read as bytes: a hostile file need not be valid UTF-8, and nothing the format
    // defines lies outside ASCII. A carriage return before the newline belongs to the line break.
    struct Line
    {
        int number;
        std::string text;
    };

    std::vector<Line> splitLines (const juce::String& text)
    {
        const auto bytes = text.toStdString();
        std::vector<Line> lines;
        size_t start = 0;
        int number = 1;

        for (;;)
        {
            const auto end = bytes.find ('\n', start);
            auto line = bytes.substr (start, end == std::string::npos ? std::string::npos : end - start);
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back ({ number++, std::move (line) });

            if (end == std::string::npos)
                break;
            start = end + 1;
        }

        return lines;
    }

    bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

    std::string trimmed (const std::string& line)
    {
        size_t a = 0, b = line.size();
        while (a < b && isBlank (line[a])) ++a;
        while (b > a && isBlank (line[b - 1])) --b;
        return line.substr (a, b - a);
    }

    bool isComment (const std::string& line) { const auto t = trimmed (line); return ! t.empty() && t[0] == '!'; }

    std::string firstWord (const std::string& line)
    {
        const auto t = trimmed (line);
        size_t n = 0;
        while (n < t.size() && ! isBlank (t[n])) ++n;
        return t.substr (0, n);
    }

    // For messages: short (a hostile file may put a megabyte on one line) and plain ASCII.
    juce::String shown (const std::string& bytes, size_t limit)
    {
        juce::String s;
        for (size_t i = 0; i < bytes.size() && i < limit; ++i)
            s << ((unsigned char) bytes[i] >= 32 && (unsigned char) bytes[i] < 127 ? juce::String::charToString (bytes[i]) : juce::String ("?"));
        return bytes.size() > limit ? s + "..." : s;
    }

    juce::String quoted (const std::string& word) { return "'" + shown (word, 40) + "'"; }

    juce::Result failure (const juce::String& fileName, int lineNumber, const juce::String& message)
    {
        return juce::Result::fail (fileName + ", line " + juce::String (lineNumber) + ": " + message);
    }

    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    // Digits with an optional sign and decimal point, read by hand: the C library's readers
    // follow the host's locale, which may want a comma. Text after the number is ignored.
    bool readDecimal (const std::string& word, double& value)
    {
        const char* p = word.c_str();
        auto sign = 1.0;

        if (*p == '-' || *p == '+')
            sign = (*p++ == '-') ? -1.0 : 1.0;

        double whole = 0.0, fraction = 0.0, scale = 1.0;
        int digits = 0;

        while (isDigit (*p))
        {
            whole = whole * 10.0 + (double) (*p++ - '0');
            ++digits;
        }

        if (*p == '.')
        {
            ++p;
            while (isDigit (*p))
            {
                scale *= 0.1;
                fraction += scale * (double) (*p++ - '0');
                ++digits;
            }
        }

        value = sign * (whole + fraction);
        return digits > 0 && std::isfinite (value);
    }

    // A whole number with an optional sign, within a range.
    bool readInteger (const std::string& word, long long lowest, long long highest, long long& value)
    {
        const char* p = word.c_str();
        const auto negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;

        long long magnitude = 0;
        int digits = 0;

        while (isDigit (*p))
        {
            magnitude = magnitude * 10 + (long long) (*p++ - '0');
            if (++digits > 12)
                return false;
        }

        // A number must end at the word's end or at text that is not part of a number.
        if (digits == 0 || *p == '.' || *p == '/')
            return false;

        value = negative ? -magnitude : magnitude;
        return value >= lowest && value <= highest;
    }

    // Positive whole numbers of a ratio; beyond 2^53 they round, which a pitch does not notice.
    bool readNatural (const char*& p, double& value)
    {
        value = 0.0;
        int digits = 0;

        while (isDigit (*p))
        {
            value = value * 10.0 + (double) (*p++ - '0');
            ++digits;
        }

        return digits > 0 && std::isfinite (value);
    }

    // A pitch line: cents when the word has a ".", otherwise a ratio "n/d" or a whole number "n".
    juce::Result readPitch (const std::string& word, const juce::String& fileName, int lineNumber, double& cents)
    {
        if (word.find ('.') != std::string::npos)
        {
            if (! readDecimal (word, cents))
                return failure (fileName, lineNumber, quoted (word) + " is not a pitch in cents");
        }
        else
        {
            const char* p = word.c_str();
            double numerator = 0.0, denominator = 1.0;

            if (*p == '-' || *p == '+')
                return failure (fileName, lineNumber, quoted (word) + " is not a ratio: ratios have no sign");

            if (! readNatural (p, numerator))
                return failure (fileName, lineNumber, quoted (word) + " is not a pitch");

            if (*p == '/')
            {
                ++p;
                if (! readNatural (p, denominator))
                    return failure (fileName, lineNumber, quoted (word) + " is not a ratio");
            }

            if (denominator == 0.0)
                return failure (fileName, lineNumber, quoted (word) + " is not a ratio");

            if (numerator == 0.0)
                return failure (fileName, lineNumber, quoted (word) + " is not a ratio above 0");

            cents = 1200.0 * (std::log2 (numerator) - std::log2 (denominator));
        }

        if (! (std::abs (cents) <= maximumCents))
            return failure (fileName, lineNumber, quoted (word) + " is more than " + juce::String ((int) maximumCents)
                                                      + " cents from 1/1");

        return juce::Result::ok();
    }

    long long floorDivide (long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
}

double standardMiddleFrequency() { return 440.0 * std::pow (2.0, -9.0 / 12.0); }

Scale standardScale()
{
    Scale s;
    s.description = "12 equal steps to the octave";
    for (int i = 1; i <= 12; ++i)
        s.cents.push_back (100.0 * i);
    return s;
}

KeyboardMapping standardMapping()
{
    KeyboardMapping m;
    m.referenceFrequency = standardMiddleFrequency();
    return m;
}

juce::Result parseScale (const juce::String& text, const juce::String& fileName, Scale& result)
{
    if (text.getNumBytesAsUTF8() > (size_t) maximumFileBytes)
        return juce::Result::fail (fileName + ": the file is larger than " + juce::String (maximumFileBytes / 1024) + " KiB");

    Scale scale;
    enum { description, count, pitches } step = description;
    long long expected = 0;
    int lastLine = 0;

    for (const auto& line : splitLines (text))
    {
        lastLine = line.number;

        if (isComment (line.text))
            continue;

        if (step == description)
        {
            const auto d = trimmed (line.text);
            scale.description = juce::CharPointer_UTF8::isValidString (d.c_str(), (int) d.size()) ? juce::String::fromUTF8 (d.c_str(), (int) d.size())
                                                                                                  : shown (d, 200);
            step = count;
            continue;
        }

        const auto word = firstWord (line.text);
        if (word.empty())
            continue;

        if (step == count)
        {
            if (! readInteger (word, 0, std::numeric_limits<int>::max(), expected))
                return failure (fileName, line.number, quoted (word) + " is not a note count");
            if (expected > maximumNoteCount)
                return failure (fileName, line.number, "a scale of " + shown (word, 40) + " notes is more than "
                                                           + juce::String (maximumNoteCount) + " notes");
            step = pitches;
            if (expected == 0)
                break;
            continue;
        }

        double cents = 0.0;
        if (const auto r = readPitch (word, fileName, line.number, cents); r.failed())
            return r;

        scale.cents.push_back (cents);

        if ((long long) scale.cents.size() == expected)
        {
            // The period sets where the next repetition begins; at or below 1/1 the keyboard
            // would stand still or run backwards.
            if (cents <= 0.0)
                return failure (fileName, line.number, "the period " + quoted (word) + " is not above 1/1");
            break;
        }
    }

    if (step != pitches)
        return juce::Result::fail (fileName + ", line " + juce::String (lastLine) + ": the file ends before its note count");

    if ((long long) scale.cents.size() < expected)
        return juce::Result::fail (fileName + ", line " + juce::String (lastLine) + ": the file ends after "
                                   + juce::String ((int) scale.cents.size()) + " of its " + juce::String ((int) expected)
                                   + " pitches");

    result = std::move (scale);
    return juce::Result::ok();
}

juce::Result parseKeyboardMapping (const juce::String& text, const juce::String& fileName, KeyboardMapping& result)
{
    if (text.getNumBytesAsUTF8() > (size_t) maximumFileBytes)
        return juce::Result::fail (fileName + ": the file is larger than " + juce::String (maximumFileBytes / 1024) + " KiB");

    static const char* const fieldNames[] = { "map size", "first note", "last note", "middle note",
                                              "reference note", "reference frequency", "period degree" };
    constexpr int numFields = 7;

    KeyboardMapping m;
    int field = 0, lastLine = 0;

    for (const auto& line : splitLines (text))
    {
        lastLine = line.number;

        if (isComment (line.text))
            continue;

        const auto word = firstWord (line.text);
        if (word.empty())
            continue;

        if (field == 5)
        {
            double frequency = 0.0;
            if (! readDecimal (word, frequency) || ! (frequency > 0.0 && frequency <= 1.0e6))
                return failure (fileName, line.number, quoted (word) + " is not a reference frequency in Hz above 0 and up to 1000000");
            m.referenceFrequency = frequency;
            ++field;
            continue;
        }

        if (field < numFields)
        {
            long long value = 0;
            const auto isNote = field >= 1 && field <= 4;
            const auto highest = isNote ? 127LL : field == 0 ? (long long) maximumMapSize : 1000000LL;
            const auto lowest = field == 6 ? -1000000LL : 0LL;

            if (! readInteger (word, lowest, highest, value))
                return failure (fileName, line.number, quoted (word) + " is not a " + fieldNames[field] + " from "
                                                           + juce::String (lowest) + " to " + juce::String (highest));

            switch (field)
            {
                case 0: m.size = (int) value; break;
                case 1: m.firstNote = (int) value; break;
                case 2: m.lastNote = (int) value; break;
                case 3: m.middleNote = (int) value; break;
                case 4: m.referenceNote = (int) value; break;
                default: m.periodDegree = (int) value; break;
            }

            if (field == 2 && m.lastNote < m.firstNote)
                return failure (fileName, line.number, "the last note " + shown (word, 40) + " is below the first note "
                                                           + juce::String (m.firstNote));
            ++field;
            continue;
        }

        if ((int) m.map.size() == m.size)
            break;

        if (word[0] == 'x' || word[0] == 'X')
        {
            m.map.push_back (unmappedKey);
            continue;
        }

        long long degree = 0;
        if (! readInteger (word, -1000000, 1000000, degree))
            return failure (fileName, line.number, quoted (word) + " is neither a scale degree nor 'x'");

        m.map.push_back ((int) degree);
    }

    if (field < numFields)
        return juce::Result::fail (fileName + ", line " + juce::String (lastLine) + ": the file ends before its "
                                   + fieldNames[field]);

    // Fewer entries than the map size leave the remaining keys of each repetition unmapped.
    result = std::move (m);
    return juce::Result::ok();
}

juce::Result makeTable (const Scale& scale, const KeyboardMapping& mapping, const juce::String& mappingName, Table& result)
{
    const auto notes = (long long) scale.cents.size();
    const auto period = notes > 0 ? scale.cents.back() : 0.0;

    auto centsOfDegree = [&] (long long degree)
    {
        if (notes == 0)
            return 0.0;
        const auto repetitions = floorDivide (degree, notes);
        const auto step = degree - repetitions * notes;
        return (step == 0 ? 0.0 : scale.cents[(size_t) (step - 1)]) + (double) repetitions * period;
    };

    // The degree a key plays, or false for an unmapped one.
    auto degreeOfKey = [&] (int key, long long& degree)
    {
        const auto offset = (long long) (key - mapping.middleNote);

        if (mapping.size == 0)
        {
            degree = offset;
            return true;
        }

        const auto repetitions = floorDivide (offset, mapping.size);
        const auto index = offset - repetitions * mapping.size;

        if (index >= (long long) mapping.map.size() || mapping.map[(size_t) index] == unmappedKey)
            return false;

        degree = mapping.map[(size_t) index] + repetitions * mapping.periodDegree;
        return true;
    };

    long long referenceDegree = 0;
    if (! degreeOfKey (mapping.referenceNote, referenceDegree))
        return juce::Result::fail (mappingName + ": the reference note " + juce::String (mapping.referenceNote)
                                   + " is an unmapped key");

    const auto referenceCents = centsOfDegree (referenceDegree);
    Table table;

    for (int key = 0; key < 128; ++key)
    {
        long long degree = 0;
        if (key < mapping.firstNote || key > mapping.lastNote || ! degreeOfKey (key, degree))
            continue;

        const auto frequency = mapping.referenceFrequency
                             * std::exp2 ((centsOfDegree (degree) - referenceCents) / 1200.0);

        if (! (frequency >= lowestFrequency && frequency <= highestFrequency))
            continue;

        // The filter's keyfollow truncates the key to whole semitones: a tuned key that is an
        // equal-tempered one must not land a hair below it.
        auto pitch = 69.0 + 12.0 * std::log2 (frequency / 440.0);
        if (std::abs (pitch - std::round (pitch)) < 1.0e-9)
            pitch = std::round (pitch);

        table.frequency[(size_t) key] = frequency;
        table.pitch[(size_t) key] = (float) pitch;
        table.mapped[(size_t) key] = true;
    }

    result = table;
    return juce::Result::ok();
}
}
