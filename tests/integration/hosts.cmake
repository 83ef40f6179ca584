# The built bundles in hosts: the host check on VST3 and LV2, a real LV2 host (jalv on JACK),
# and the bounded hostile-input runs. Included from tests/CMakeLists.txt.

set(MORVELLA_ARTEFACTS "${PROJECT_BINARY_DIR}/Morvella_artefacts/$<CONFIG>")
set(MORVELLA_HOSTCHECK_ENV
    # An installed copy in ~/.lv2 must not stand in for the bundle under test.
    "HOME=${PROJECT_BINARY_DIR}/test-home"
    "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/test-home")

if(TARGET morvella-hostcheck)
    foreach(format VST3 LV2)
        if(NOT TARGET Morvella_${format})
            continue()
        endif()
        string(TOLOWER "${format}" extension)
        add_test(NAME hostcheck-${extension}
                 COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/with-display.sh"
                         $<TARGET_FILE:morvella-hostcheck> "${MORVELLA_ARTEFACTS}/${format}/Morvella.${extension}")
        set_tests_properties(hostcheck-${extension} PROPERTIES LABELS "integration;hosts" TIMEOUT 600
                             ENVIRONMENT "${MORVELLA_HOSTCHECK_ENV}")
    endforeach()

    # jalv itself is not built with the sanitizers, so it cannot load an instrumented bundle;
    # the real-host run belongs to the plain builds.
    if(TARGET Morvella_LV2 AND NOT MORVELLA_SANITIZE AND NOT MORVELLA_TSAN)
        add_test(NAME jalv-real-host
                 COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/jalv-real-host.sh" "${MORVELLA_ARTEFACTS}/LV2/Morvella.lv2"
                         $<TARGET_FILE:morvella-hostcheck> "${PROJECT_BINARY_DIR}/test-output/jalv")
        set_tests_properties(jalv-real-host PROPERTIES LABELS "integration;hosts" TIMEOUT 180
                             SKIP_RETURN_CODE 77 RESOURCE_LOCK jack ENVIRONMENT "${MORVELLA_HOSTCHECK_ENV}")

        # Values that a learned controller and an RPN 0 set, as jalv hears them from the plug-in.
        if(TARGET morvella-jack-cc)
            add_test(NAME jalv-midi-learn
                     COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/with-display.sh"
                             bash "${CMAKE_CURRENT_LIST_DIR}/jalv-midi-learn.sh" "${MORVELLA_ARTEFACTS}/LV2/Morvella.lv2"
                             $<TARGET_FILE:morvella-jack-cc> "${PROJECT_BINARY_DIR}/test-output/jalv-midi-learn")
            set_tests_properties(jalv-midi-learn PROPERTIES LABELS "integration;hosts" TIMEOUT 120
                                 SKIP_RETURN_CODE 77 RESOURCE_LOCK jack ENVIRONMENT "${MORVELLA_HOSTCHECK_ENV}")
        endif()
    endif()
endif()

# Hostile input. The seeded loop runs everywhere (in the sanitizer build it also catches leaks
# and undefined behaviour); libFuzzer targets exist in a clang build configured with
# -DMORVELLA_LIBFUZZER=ON (scripts/test-hosts makes one).
set(MORVELLA_FUZZ_DIR "${CMAKE_CURRENT_LIST_DIR}/../fuzz")

add_executable(morvella-fuzz-loop "${MORVELLA_FUZZ_DIR}/FuzzTargets.cpp" "${MORVELLA_FUZZ_DIR}/FuzzLoopMain.cpp")
target_link_libraries(morvella-fuzz-loop PRIVATE MorvellaShared)

# Seeds of deep nesting for the state and preset targets, made at build time (the largest are
# hundreds of kilobytes): scripts/test-hosts gives them to libFuzzer, and each runs here once.
set(MORVELLA_FUZZ_SEEDS "${PROJECT_BINARY_DIR}/fuzz-seeds")
set(MORVELLA_FUZZ_STATE_SEEDS nested-64 nested-65 nested-50000 unclosed-200000 tricky-70 entity)
set(MORVELLA_FUZZ_PRESET_SEEDS nested-64.xml nested-65.xml nested-50000.xml unclosed-200000.xml tricky-70.xml factory.xml
    mapped.xml mapped-damaged.xml)
set(MORVELLA_FUZZ_SETTINGS_SEEDS nested-64 nested-65 nested-50000 unclosed-200000 tricky-70 entity full damaged
    wrong-root not-xml huge-file empty-file)
set(seed_files)
foreach(seed ${MORVELLA_FUZZ_STATE_SEEDS})
    list(APPEND seed_files "${MORVELLA_FUZZ_SEEDS}/state/${seed}")
endforeach()
foreach(seed ${MORVELLA_FUZZ_PRESET_SEEDS})
    list(APPEND seed_files "${MORVELLA_FUZZ_SEEDS}/preset/${seed}")
endforeach()
foreach(seed ${MORVELLA_FUZZ_SETTINGS_SEEDS})
    list(APPEND seed_files "${MORVELLA_FUZZ_SEEDS}/settings/${seed}")
endforeach()
add_custom_command(OUTPUT ${seed_files}
                   COMMAND "${CMAKE_COMMAND}" -DOUT=${MORVELLA_FUZZ_SEEDS} -DPRESET=${PROJECT_SOURCE_DIR}/presets/Init/Init.xml
                           -P "${MORVELLA_FUZZ_DIR}/MakeSeeds.cmake"
                   DEPENDS "${MORVELLA_FUZZ_DIR}/MakeSeeds.cmake" "${PROJECT_SOURCE_DIR}/presets/Init/Init.xml"
                   COMMENT "Writing the fuzz targets' seeds")
add_custom_target(morvella-fuzz-seeds DEPENDS ${seed_files})
add_dependencies(morvella-fuzz-loop morvella-fuzz-seeds)

foreach(target state preset settings)
    string(TOUPPER "${target}" upper)
    add_test(NAME fuzz-${target}-seeds COMMAND morvella-fuzz-loop --target ${target} ${MORVELLA_FUZZ_${upper}_SEEDS}
             WORKING_DIRECTORY "${MORVELLA_FUZZ_SEEDS}/${target}")
    set_tests_properties(fuzz-${target}-seeds PROPERTIES LABELS "fuzz" TIMEOUT 120
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endforeach()

foreach(target state midi tuning preset settings)
    add_test(NAME fuzz-${target} COMMAND morvella-fuzz-loop --target ${target} --seed 1 --iterations 4000 --seconds 60)
    set_tests_properties(fuzz-${target} PROPERTIES LABELS "fuzz" TIMEOUT 300
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endforeach()

# Inputs that once made the engine put out not-a-number (the drive's soft clipper at exactly
# its limit), each run alone: seed:iteration.
set(MORVELLA_FUZZ_MIDI_FOUND 49:2958 79:3617 102:3373)
foreach(found ${MORVELLA_FUZZ_MIDI_FOUND})
    string(REPLACE ":" ";" found "${found}")
    list(GET found 0 seed)
    list(GET found 1 iteration)
    math(EXPR iterations "${iteration} + 1")
    add_test(NAME fuzz-midi-found-${seed}-${iteration}
             COMMAND morvella-fuzz-loop --target midi --seed ${seed} --iterations ${iterations} --only-iteration ${iteration})
    set_tests_properties(fuzz-midi-found-${seed}-${iteration} PROPERTIES LABELS "fuzz" TIMEOUT 60)
endforeach()

option(MORVELLA_LIBFUZZER "Build the libFuzzer targets (clang only)" OFF)
if(MORVELLA_LIBFUZZER)
    foreach(target state midi tuning preset settings)
        add_executable(morvella-libfuzzer-${target} "${MORVELLA_FUZZ_DIR}/FuzzTargets.cpp" "${MORVELLA_FUZZ_DIR}/LibFuzzerEntry.cpp")
        target_link_libraries(morvella-libfuzzer-${target} PRIVATE MorvellaShared)
        target_compile_options(morvella-libfuzzer-${target} PRIVATE -fsanitize=fuzzer)
        target_link_options(morvella-libfuzzer-${target} PRIVATE -fsanitize=fuzzer)
        add_dependencies(morvella-libfuzzer-${target} morvella-fuzz-seeds)
    endforeach()
    target_compile_definitions(morvella-libfuzzer-midi PRIVATE MORVELLA_FUZZ_MIDI=1)
    target_compile_definitions(morvella-libfuzzer-tuning PRIVATE MORVELLA_FUZZ_TUNING=1)
    target_compile_definitions(morvella-libfuzzer-preset PRIVATE MORVELLA_FUZZ_PRESET=1)
    target_compile_definitions(morvella-libfuzzer-settings PRIVATE MORVELLA_FUZZ_SETTINGS=1)
endif()
