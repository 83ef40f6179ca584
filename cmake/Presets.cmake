# The factory presets: the files under presets/ are compiled into the plug-in (its programs, and
# the preset bar's factory list) and so into every tool that links it (morvella-render finds them
# wherever it is installed, without the source tree), and at build time they become LV2 presets
# in the bundle, .vstpreset files and Standalone state files.

file(GLOB_RECURSE MORVELLA_PRESET_FILES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/presets/*.xml")

juce_add_binary_data(MorvellaPresetData HEADER_NAME MorvellaPresetData.h NAMESPACE MorvellaPresetData
    SOURCES ${MORVELLA_PRESET_FILES})
set_target_properties(MorvellaPresetData PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Morvella PRIVATE MorvellaPresetData)

# The phrases each preset plays in the tools (the library itself is in Source/presets/).
add_library(morvella-factory-presets STATIC
    "${CMAKE_CURRENT_SOURCE_DIR}/tools/presets/Phrases.cpp")
target_include_directories(morvella-factory-presets PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/tools/presets")
target_link_libraries(morvella-factory-presets PUBLIC MorvellaShared)

target_link_libraries(morvella-render PRIVATE morvella-factory-presets)

# The generator of the formats' own preset files.
add_executable(morvella-presets "${CMAKE_CURRENT_SOURCE_DIR}/tools/presets/MorvellaPresets.cpp")
target_link_libraries(morvella-presets PRIVATE morvella-factory-presets)
set_target_properties(morvella-presets PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")

# LV2: JUCE writes the bundle's manifest after each link; the presets go in right after it.
# The bundle relinks when a preset changes, so the manifest and presets.ttl never go stale.
if(TARGET Morvella_LV2)
    add_dependencies(Morvella_LV2 morvella-presets)
    set_property(TARGET Morvella_LV2 APPEND PROPERTY LINK_DEPENDS ${MORVELLA_PRESET_FILES} "$<TARGET_FILE:morvella-presets>")
    add_custom_command(TARGET Morvella_LV2 POST_BUILD
        COMMAND morvella-presets --lv2 "$<TARGET_FILE_DIR:Morvella_LV2>"
        VERBATIM)
endif()

# VST3 .vstpreset files and the Standalone's saved-state files, built beside the artefacts.
set(MORVELLA_VST3_PRESETS "${PROJECT_BINARY_DIR}/presets/vst3")
set(MORVELLA_STANDALONE_PRESETS "${PROJECT_BINARY_DIR}/presets/standalone")
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/presets/formats.stamp"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${MORVELLA_VST3_PRESETS}" "${MORVELLA_STANDALONE_PRESETS}"
    COMMAND morvella-presets --vst3 "${MORVELLA_VST3_PRESETS}"
    COMMAND morvella-presets --states "${MORVELLA_STANDALONE_PRESETS}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${PROJECT_BINARY_DIR}/presets/formats.stamp"
    DEPENDS morvella-presets ${MORVELLA_PRESET_FILES}
    COMMENT "Writing the factory presets for VST3 and the Standalone"
    VERBATIM)
add_custom_target(MorvellaPresetFiles ALL DEPENDS "${PROJECT_BINARY_DIR}/presets/formats.stamp")

# Linux VST3 hosts look for presets in <prefix>/share/vst3/presets/<vendor>/<plug-in>/.
include(GNUInstallDirs)
install(DIRECTORY "${MORVELLA_VST3_PRESETS}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/vst3/presets/Morvella/Morvella")
install(DIRECTORY "${MORVELLA_STANDALONE_PRESETS}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/morvella/presets")
