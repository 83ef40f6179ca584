# The factory presets as each format delivers them. Included from tests/CMakeLists.txt after
# the unit test programs exist.

if(TARGET morvella-tests-presets)
    target_link_libraries(morvella-tests-presets PRIVATE morvella-factory-presets)
endif()

add_test(NAME presets-render
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-presets-render.sh" $<TARGET_FILE:morvella-render>)
set_tests_properties(presets-render PROPERTIES LABELS "integration" TIMEOUT 300)

if(TARGET Morvella_LV2 AND TARGET morvella-hostcheck)
    add_test(NAME presets-lv2
             COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-presets-lv2.sh"
                     "${MORVELLA_ARTEFACTS}/LV2/Morvella.lv2" $<TARGET_FILE:morvella-hostcheck> "${PROJECT_SOURCE_DIR}/presets")
    set_tests_properties(presets-lv2 PROPERTIES LABELS "integration;hosts" TIMEOUT 600
                         ENVIRONMENT "${MORVELLA_HOSTCHECK_ENV}")
endif()

if(TARGET Morvella_VST3 AND TARGET morvella-hostcheck)
    add_test(NAME presets-vst3
             COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/with-display.sh" $<TARGET_FILE:morvella-hostcheck> --presets
                     "${MORVELLA_ARTEFACTS}/VST3/Morvella.vst3" "${PROJECT_SOURCE_DIR}/presets" "${MORVELLA_VST3_PRESETS}")
    set_tests_properties(presets-vst3 PROPERTIES LABELS "integration;hosts" TIMEOUT 600
                         ENVIRONMENT "${MORVELLA_HOSTCHECK_ENV}")
endif()

# jalv loads a preset through its own preset command and plays it on a dummy JACK server.
if(TARGET Morvella_LV2 AND TARGET morvella-hostcheck AND NOT MORVELLA_SANITIZE AND NOT MORVELLA_TSAN)
    add_test(NAME presets-jalv
             COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-presets-jalv.sh" "${MORVELLA_ARTEFACTS}/LV2/Morvella.lv2"
                     $<TARGET_FILE:morvella-hostcheck> "${PROJECT_BINARY_DIR}/test-output/jalv-preset")
    set_tests_properties(presets-jalv PROPERTIES LABELS "integration;hosts" TIMEOUT 180
                         SKIP_RETURN_CODE 77 RESOURCE_LOCK jack ENVIRONMENT "${MORVELLA_HOSTCHECK_ENV}")
endif()

# A byte comparison of each state file's preset: 43 starts of the renderer through the one state
# path that the parameters and plug-in tests already run under the sanitizers, so the plain
# builds alone run it.
if(NOT MORVELLA_SANITIZE AND NOT MORVELLA_TSAN)
    add_test(NAME presets-standalone
             COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-presets-standalone.sh" $<TARGET_FILE:morvella-render>
                     "${PROJECT_SOURCE_DIR}/presets" "${MORVELLA_STANDALONE_PRESETS}")
    set_tests_properties(presets-standalone PROPERTIES LABELS "integration" TIMEOUT 300)
endif()

# The user's own presets in the renderer, from a private XDG_DATA_HOME.
add_test(NAME presets-user-render
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-presets-user-render.sh" $<TARGET_FILE:morvella-render>)
set_tests_properties(presets-user-render PROPERTIES LABELS "integration" TIMEOUT 300)
