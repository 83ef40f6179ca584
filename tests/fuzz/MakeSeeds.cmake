# Writes the fuzz targets' seeds of deep nesting, so that the fuzzers start where the XML check
# stands (their own short inputs never nest deep): the state target's (a leading "1" makes the
# target wrap the rest in the binary state form) and the preset target's (a preset file's text).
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
