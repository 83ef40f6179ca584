#include "presets/UserPresets.h"
#include "presets/PresetLibrary.h"
#include "parameters/SafeXml.h"

namespace UserPresets
{
namespace
{
    using FactoryPresets::Preset;

    constexpr int maximumNameLength = 100;

    // A name ends up in a file name with ".xml" and, while saving, a hidden temporary name
    // beside it; most Linux file systems allow 255 bytes for the whole of it.
    constexpr size_t maximumNameBytes = 200;

    juce::File presetFile (const juce::File& folder, const juce::String& category, const juce::String& name)
    {
        return folder.getChildFile (category).getChildFile (name + ".xml");
    }

    juce::Result writeFile (const juce::File& target, const juce::String& text)
    {
        if (target.isDirectory())
            return juce::Result::fail ("\"" + target.getFullPathName() + "\" is a folder.");

        if (const auto made = target.getParentDirectory().createDirectory(); made.failed())
            return juce::Result::fail ("The folder \"" + target.getParentDirectory().getFullPathName()
                                       + "\" cannot be created: " + made.getErrorMessage());

        // Hidden, so a scan made while the file is being written never sees it.
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        {
            juce::FileOutputStream out (temporary.getFile());
            if (! out.openedOk())
                return juce::Result::fail ("\"" + target.getFullPathName() + "\" cannot be written: "
                                           + out.getStatus().getErrorMessage());

            out.writeText (text, false, false, nullptr);
            out.flush();
            if (out.getStatus().failed())
                return juce::Result::fail ("\"" + target.getFullPathName() + "\" cannot be written: "
                                           + out.getStatus().getErrorMessage());
        }

        if (! temporary.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("\"" + target.getFullPathName() + "\" cannot be replaced.");

        return juce::Result::ok();
    }

    juce::Result writePreset (const juce::File& folder, const juce::String& category, const juce::String& name,
                              const juce::String& phrase, const juce::String& author,
                              const juce::XmlElement& state, bool replaceExisting)
    {
        for (const auto* text : { &category, &name })
            if (const auto problem = nameProblem (*text); problem.isNotEmpty())
                return juce::Result::fail (problem);

        const auto target = presetFile (folder, category, name);
        if (target.exists() && ! replaceExisting)
            return juce::Result::fail ("A preset called \"" + name + "\" already exists in \"" + category + "\".");

        return writeFile (target, FactoryPresets::toFileText (name, category, phrase, state, author));
    }

    std::optional<Preset> readPreset (const juce::File& file, juce::String& error)
    {
        // Not even read when it is larger than any document Morvella takes.
        juce::String text;
        if (const auto r = SafeXml::readText (file, text); r.failed())
        {
            error = r.getErrorMessage();
            return {};
        }

        auto preset = FactoryPresets::parse (text, error);
        if (preset.has_value())
        {
            preset->category = file.getParentDirectory().getFileName();
            preset->name = file.getFileNameWithoutExtension();
            preset->file = file;
        }
        return preset;
    }

    bool isPresetFileName (const juce::File& file)
    {
        return file.getFileExtension() == ".xml" && ! file.getFileName().startsWithChar ('.');
    }
}

juce::File defaultFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // JUCE would read "~/..." as absolute; to the XDG rules it is not, since no shell expanded it.
    const auto base = dataHome.startsWithChar ('/')
                          ? juce::File (dataHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("morvella").getChildFile ("presets");
}

Scan scan (const juce::File& folder)
{
    Scan result;

    if (! folder.isDirectory())
        return result;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto item = entry.getFile();
        if (item.getFileName().startsWithChar ('.'))
            continue;

        if (! entry.isDirectory())
        {
            if (isPresetFileName (item))
                result.unreadable.add (item.getFullPathName() + ": not inside a category folder");
            continue;
        }

        for (const auto& inner : juce::RangedDirectoryIterator (item, false, "*", juce::File::findFiles))
        {
            const auto file = inner.getFile();
            if (! isPresetFileName (file))
                continue;

            juce::String error;
            if (auto preset = readPreset (file, error))
                result.presets.push_back (std::move (*preset));
            else
                result.unreadable.add (file.getFullPathName() + ": " + error);
        }
    }

    std::sort (result.presets.begin(), result.presets.end(), [] (const Preset& a, const Preset& b)
    {
        if (const auto c = a.category.compareNatural (b.category); c != 0) return c < 0;
        if (const auto n = a.name.compareNatural (b.name); n != 0) return n < 0;
        return a.path() < b.path();   // names differing only in case: a fixed order all the same
    });
    result.unreadable.sortNatural();
    return result;
}

juce::String nameProblem (const juce::String& text)
{
    if (text.trim().isEmpty())
        return "The name is empty.";

    if (text.containsAnyOf ("/\\"))
        return "A name cannot contain \"/\" or \"\\\".";

    for (auto c : text)
        if (c < 0x20 || c == 0x7f)
            return "A name cannot contain tabs, line breaks or other control characters.";

    if (text != text.trim())
        return "A name cannot begin or end with a space.";

    // "." and ".." name folders themselves, and a leading dot hides a file from the preset list.
    if (text.startsWithChar ('.'))
        return "A name cannot begin with a dot.";

    if (text.length() > maximumNameLength || text.getNumBytesAsUTF8() > maximumNameBytes)
        return "A name can be at most " + juce::String (maximumNameLength) + " characters long.";

    return {};
}

juce::Result save (const juce::File& folder, const juce::String& category, const juce::String& name,
                   const juce::XmlElement& state, bool replaceExisting)
{
    // The player's presets play the general phrase in the tools, and are signed by no one.
    return writePreset (folder, category, name, "demo", {}, state, replaceExisting);
}

juce::Result rename (const juce::File& folder, const FactoryPresets::Preset& preset,
                     const juce::String& newName, bool replaceExisting)
{
    if (! preset.isUser())
        return juce::Result::fail ("Factory presets cannot be renamed.");

    if (const auto problem = nameProblem (newName); problem.isNotEmpty())
        return juce::Result::fail (problem);

    const auto target = presetFile (folder, preset.category, newName);
    if (target == preset.file)
        return juce::Result::ok();

    if (! preset.file.existsAsFile())
        return juce::Result::fail ("The preset \"" + preset.name + "\" is no longer there.");

    // The file as it is now, not as it was when listed: it may have been edited since.
    juce::String error;
    const auto current = readPreset (preset.file, error);
    if (! current.has_value())
        return juce::Result::fail ("The preset \"" + preset.name + "\" cannot be read: " + error);

    if (const auto written = writePreset (folder, preset.category, newName, current->phrase, current->author,
                                          current->state, replaceExisting);
        written.failed())
        return written;

    if (! preset.file.deleteFile())
        return juce::Result::fail ("The preset was copied to \"" + newName + "\", but \""
                                   + preset.file.getFullPathName() + "\" cannot be removed.");

    return juce::Result::ok();
}

juce::Result remove (const FactoryPresets::Preset& preset)
{
    if (! preset.isUser())
        return juce::Result::fail ("Factory presets cannot be deleted.");

    if (! preset.file.existsAsFile())
        return juce::Result::fail ("The preset \"" + preset.name + "\" is no longer there.");

    if (! preset.file.deleteFile())
        return juce::Result::fail ("\"" + preset.file.getFullPathName() + "\" cannot be deleted.");

    // An empty category would still show in a file manager, though not in the preset list.
    const auto category = preset.file.getParentDirectory();
    if (category.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        category.deleteFile();

    return juce::Result::ok();
}

const FactoryPresets::Preset* find (const std::vector<FactoryPresets::Preset>& presets,
                                    const juce::String& key, juce::String& error)
{
    return PresetLibrary::find (presets, key, error);
}
}
