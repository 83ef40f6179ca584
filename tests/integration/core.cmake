# The offline renderer and the LV2 bundle, checked as users and hosts meet them.
add_test(NAME render-tool
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-render.sh" $<TARGET_FILE:morvella-render>)
set_tests_properties(render-tool PROPERTIES LABELS "integration" TIMEOUT 600)

add_test(NAME render-hostile-xml
         COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-render-hostile-xml.sh" $<TARGET_FILE:morvella-render>)
set_tests_properties(render-hostile-xml PROPERTIES LABELS "integration" TIMEOUT 300)

if(TARGET Morvella_LV2)
    add_test(NAME lv2-bundle
             COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-lv2-bundle.sh"
                     "$<TARGET_FILE_DIR:Morvella_LV2>")
    set_tests_properties(lv2-bundle PROPERTIES LABELS "integration" TIMEOUT 120)
endif()
