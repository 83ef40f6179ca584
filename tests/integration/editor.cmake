# The window as morvella-render draws it for documentation.
add_test(NAME render-snapshot
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/with-display.sh" bash "${CMAKE_CURRENT_LIST_DIR}/check-render-snapshot.sh" $<TARGET_FILE:morvella-render>)
set_tests_properties(render-snapshot PROPERTIES LABELS "integration" TIMEOUT 300)
