# Writes the fuzz targets' seeds of deep nesting, so that the fuzzers start where the XML check
# stands (their own short inputs never nest deep): the state target's (a leading "1" makes the
# target wrap the rest in the binary state form), the preset target's (a preset file's text) and
# the settings target's (a leading "0" reads the rest as the file's text, "1" through a file on
# disk). The presets and settings with MIDI maps reach each way an entry is read or skipped.
#   cmake -DOUT=<folder> -DPRESET=<a factory preset file> -P MakeSeeds.cmake
cmake_minimum_required(VERSION 3.16)

function(nested levels closed open close result)
    string(REPEAT "<a>" ${levels} opens)
    if(closed)
        string(REPEAT "</a>" ${levels} closes)
        set(${result} "${open}${opens}${closes}${close}" PARENT_SCOPE)
    else()
        set(${result} "${open}${opens}" PARENT_SCOPE)
    endif()
endfunction()

set(state "<morvellaParameters 34=\"500\">")
set(stateEnd "</morvellaParameters>")
file(READ "${PRESET}" presetText)
string(FIND "${presetText}" "/>" stateClose REVERSE)
string(SUBSTRING "${presetText}" 0 ${stateClose} presetOpen)
set(presetOpen "${presetOpen}>")
set(presetEnd "</morvellaParameters></morvellaPreset>")

# Documents at the limit of 64 levels (every element counts, the outer ones too), one past it and
# far past it; and levels written with the constructs a naive count could misread.
foreach(depth 64 65 50000)
    math(EXPR levels "${depth} - 1")
    nested(${levels} TRUE "${state}" "${stateEnd}" text)
    file(WRITE "${OUT}/state/nested-${depth}" "1${text}")
    math(EXPR levels "${depth} - 2")
    nested(${levels} TRUE "${presetOpen}" "${presetEnd}" text)
    file(WRITE "${OUT}/preset/nested-${depth}.xml" "${text}")
endforeach()
nested(200000 FALSE "${state}" "" text)
file(WRITE "${OUT}/state/unclosed-200000" "1${text}")
nested(200000 FALSE "${presetOpen}" "" text)
file(WRITE "${OUT}/preset/unclosed-200000.xml" "${text}")

string(REPEAT "<a v=\"/>\" w='>'><!-- </a> --><![CDATA[</a>]]><?pi </a>?><b/>" 70 tricky)
file(WRITE "${OUT}/state/tricky-70" "1${state}${tricky}")
file(WRITE "${OUT}/preset/tricky-70.xml" "${presetOpen}${tricky}")
file(WRITE "${OUT}/state/entity" "1<!DOCTYPE r [<!ENTITY v \"<a><a>\">]><morvellaParameters 34=\"&v;\">&v;&<a>;</morvellaParameters>")
file(WRITE "${OUT}/preset/factory.xml" "${presetText}")

# A player's preset with a MIDI map, and one whose maps (two of them) hold every kind of damaged
# entry beside a tuning that a preset never keeps.
set(entries "")
foreach(pair "1;34" "7;44" "11;30" "74;35" "119;146")
    list(GET pair 0 number)
    list(GET pair 1 parameter)
    string(APPEND entries "<controller number=\"${number}\" parameter=\"${parameter}\"/>")
endforeach()
file(WRITE "${OUT}/preset/mapped.xml" "${presetOpen}<midiMap>${entries}</midiMap>${presetEnd}")
set(damaged "<controller number=\"64\" parameter=\"34\"/><controller number=\"2\" parameter=\"9999\"/>\
<controller number=\"3\" parameter=\"-4\"/><controller number=\"x\" parameter=\"36\"/>\
<controller number=\"1\" parameter=\"34\"/><controller number=\"1\" parameter=\"37\"/>\
<controller number=\"4\" parameter=\"34\"/><controller number=\" 5 \" parameter=\"38\"/>\
<other number=\"6\" parameter=\"39\"/><controller number=\"7.5\" parameter=\"40\"/><controller parameter=\"41\"/>\
<controller number=\"128\" parameter=\"42\"/><controller number=\"99999\" parameter=\"43\"/>")
file(WRITE "${OUT}/preset/mapped-damaged.xml"
     "${presetOpen}<tuningScale>! x.scl</tuningScale><midiMap>${damaged}</midiMap><midiMap>${entries}</midiMap>${presetEnd}")

# The settings file: at the depth limit, one past it and far past it, unclosed, the tricky
# constructs and an entity; a full map of every number that can be learned (through a file);
# every kind of damaged entry and zoom; another document; no XML; a file too large to be read;
# an empty file.
set(settings "<morvellaSettings zoom=\"150\">")
set(settingsEnd "</morvellaSettings>")
foreach(depth 64 65 50000)
    math(EXPR levels "${depth} - 1")
    nested(${levels} TRUE "${settings}" "${settingsEnd}" text)
    file(WRITE "${OUT}/settings/nested-${depth}" "0${text}")
endforeach()
nested(200000 FALSE "${settings}" "" text)
file(WRITE "${OUT}/settings/unclosed-200000" "0${text}")
file(WRITE "${OUT}/settings/tricky-70" "0${settings}${tricky}")
file(WRITE "${OUT}/settings/entity" "0<!DOCTYPE r [<!ENTITY v \"<a><a>\">]><morvellaSettings zoom=\"&v;\">&v;&<a>;</morvellaSettings>")

set(full "")
set(parameter 1)
foreach(number RANGE 1 119)
    if(number EQUAL 6 OR number EQUAL 32 OR number EQUAL 38 OR number EQUAL 64 OR (number GREATER_EQUAL 96 AND number LESS_EQUAL 101))
        continue()
    endif()
    string(APPEND full "<controller number=\"${number}\" parameter=\"${parameter}\"/>")
    math(EXPR parameter "${parameter} + 1")
endforeach()
file(WRITE "${OUT}/settings/full" "1<morvellaSettings zoom=\"125\"><midiMap>${full}</midiMap>${settingsEnd}")
file(WRITE "${OUT}/settings/damaged"
     "0<morvellaSettings zoom=\"1000\"><midiMap>${damaged}</midiMap><midiMap>${entries}</midiMap>${settingsEnd}")
file(WRITE "${OUT}/settings/wrong-root" "0<morvellaParameters zoom=\"150\"><midiMap>${entries}</midiMap></morvellaParameters>")
file(WRITE "${OUT}/settings/not-xml" "0zoom=150 <<midiMap")
string(REPEAT "<!-- a settings file larger than any Morvella writes -->" 20000 padding)
file(WRITE "${OUT}/settings/huge-file" "1${settings}${padding}<midiMap>${entries}</midiMap>${settingsEnd}")
file(WRITE "${OUT}/settings/empty-file" "1")
