# These checks look at pictures, windows and fonts on the screen, and run code that the unit test
# programs already run under the sanitizers (the editor and its dialogs, drawn and clicked): an
# instrumented build would repeat them at several times the cost and catch nothing more, so they
# belong to the plain builds.
if(NOT MORVELLA_SANITIZE AND NOT MORVELLA_TSAN)
    # The window as morvella-render draws it for documentation.
    add_test(NAME render-snapshot
             COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/with-display.sh" bash "${CMAKE_CURRENT_LIST_DIR}/check-render-snapshot.sh" $<TARGET_FILE:morvella-render>)
    set_tests_properties(render-snapshot PROPERTIES LABELS "integration" TIMEOUT 300)

    # The Standalone's preset dialogs and message boxes, answered with the mouse and the keys on a
    # private display.
    if(TARGET Morvella_Standalone)
        add_test(NAME dialogs-standalone
                 COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-dialogs-standalone.sh" $<TARGET_FILE:Morvella_Standalone>
                         "${PROJECT_BINARY_DIR}/test-output/dialogs-standalone")
        set_tests_properties(dialogs-standalone PROPERTIES LABELS "integration" TIMEOUT 300 SKIP_RETURN_CODE 77)

        # MIDI learn in the Standalone's window, with the mouse and the keys on a private display.
        add_test(NAME midi-learn-standalone
                 COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-midi-learn-standalone.sh" $<TARGET_FILE:Morvella_Standalone>
                         "${PROJECT_BINARY_DIR}/test-output/midi-learn-standalone")
        set_tests_properties(midi-learn-standalone PROPERTIES LABELS "integration" TIMEOUT 300 SKIP_RETURN_CODE 77)
    endif()

    # The window's text must not depend on the machine's fonts: the programs that draw and measure
    # the window run again with the system's Liberation and DejaVu folders hidden, each on an X display
    # of its own so that its windows never take the focus from the other programs' open menus.
    foreach(area editor panels widgets lookandfeel)
        if(TARGET morvella-tests-${area})
            add_test(NAME ${area}-without-system-fonts
                     COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/without-system-fonts.sh"
                             env -u DISPLAY bash "${CMAKE_CURRENT_LIST_DIR}/with-display.sh"
                             $<TARGET_FILE:morvella-tests-${area}> --gtest_color=no)
            set_tests_properties(${area}-without-system-fonts PROPERTIES LABELS "integration" TIMEOUT 1200
                SKIP_RETURN_CODE 77
                ENVIRONMENT "MORVELLA_TEST_OUTPUT_DIR=${PROJECT_BINARY_DIR}/test-output/without-system-fonts;ASAN_OPTIONS=detect_leaks=1:halt_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
        endif()
    endforeach()
endif()
