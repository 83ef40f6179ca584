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
endif()
