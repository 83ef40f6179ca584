# The built bundles in a real DAW: Debian's Ardour 7 headless (ardour-real-daw.sh), each format in
# its own private HOME. Ardour is not built with the sanitizers, so the plain builds run it; the
# test skips when Ardour is not installed.
if(TARGET morvella-hostcheck AND NOT MORVELLA_SANITIZE AND NOT MORVELLA_TSAN)
    foreach(format LV2 VST3)
        if(NOT TARGET Morvella_${format})
            continue()
        endif()
        string(TOLOWER "${format}" extension)
        add_test(NAME ardour-${extension}
                 COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/ardour-real-daw.sh" ${extension}
                         "${PROJECT_BINARY_DIR}/Morvella_artefacts/$<CONFIG>/${format}/Morvella.${extension}"
                         $<TARGET_FILE:morvella-hostcheck> "${PROJECT_BINARY_DIR}/test-output/ardour-${extension}")
        set_tests_properties(ardour-${extension} PROPERTIES LABELS "integration;hosts" TIMEOUT 600
                             SKIP_RETURN_CODE 77)
    endforeach()
endif()
