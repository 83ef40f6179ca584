#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin/OutputGuard.h"

// Hostile-input targets shared by the libFuzzer entry points and the seeded loop. Each takes
// arbitrary bytes, drives a fresh processor with them and stops the process (with a message on
// stdout) when the plug-in misbehaves: a parameter that is not finite or leaves its range, or an
// output sample that is not finite or runs away.
namespace fuzz
{
    // setStateInformation with the bytes as they are, as XML text in a valid blob, as a
    // generated element with hostile attribute values, or as mutations of a real saved state.
    void stateTarget (const std::uint8_t* data, std::size_t size);

    // MIDI event streams (including malformed bytes) with parameter automation, tempo changes
    // and block sizes from 0 up to the prepared maximum.
    void midiTarget (const std::uint8_t* data, std::size_t size);

    // Scale and keyboard mapping files: the bytes as either file, split between the two, or
    // assembled from lines with hostile counts, ratios and numbers. Every accepted tuning must
    // give finite frequencies in range for its keys and play finite output; every refused file
    // must say which file and line.
    void tuningTarget (const std::uint8_t* data, std::size_t size);

    // A user preset file's text, as the preset menu and the renderer read it: a file that is read
    // must load into a processor with every parameter in range; any file may be refused.
    void presetTarget (const std::uint8_t* data, std::size_t size);

    // The settings file every new instance reads (the default zoom and MIDI map): the bytes as
    // its text, as a file on disk, or a document assembled from hostile numbers. What is read
    // must be a zoom in range and a map the processor takes whole, whose controllers move their
    // parameters within range.
    void settingsTarget (const std::uint8_t* data, std::size_t size);

    // Largest sample magnitude the host may get: the output guard's ceiling. A resonant filter at
    // extreme settings goes beyond it inside the engine (123.8 was seen), and the guard clips it.
    constexpr float runawayLevel = outputguard::ceiling;

    // Set by the harness: where a failure message goes and what identifies the input.
    void setFailureContext (const std::string& description);
}
