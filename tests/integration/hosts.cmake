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
    endif()
endif()

# Hostile input. The seeded loop runs everywhere (in the sanitizer build it also catches leaks
# and undefined behaviour); libFuzzer targets exist in a clang build configured with
# -DMORVELLA_LIBFUZZER=ON (scripts/test-hosts makes one).
set(MORVELLA_FUZZ_DIR "${CMAKE_CURRENT_LIST_DIR}/../fuzz")

add_executable(morvella-fuzz-loop "${MORVELLA_FUZZ_DIR}/FuzzTargets.cpp" "${MORVELLA_FUZZ_DIR}/FuzzLoopMain.cpp")
target_link_libraries(morvella-fuzz-loop PRIVATE MorvellaShared)

foreach(target state midi tuning)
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
    foreach(target state midi tuning)
        add_executable(morvella-libfuzzer-${target} "${MORVELLA_FUZZ_DIR}/FuzzTargets.cpp" "${MORVELLA_FUZZ_DIR}/LibFuzzerEntry.cpp")
        target_link_libraries(morvella-libfuzzer-${target} PRIVATE MorvellaShared)
        target_compile_options(morvella-libfuzzer-${target} PRIVATE -fsanitize=fuzzer)
        target_link_options(morvella-libfuzzer-${target} PRIVATE -fsanitize=fuzzer)
    endforeach()
    target_compile_definitions(morvella-libfuzzer-midi PRIVATE MORVELLA_FUZZ_MIDI=1)
    target_compile_definitions(morvella-libfuzzer-tuning PRIVATE MORVELLA_FUZZ_TUNING=1)
endif()
