# The web page (web/, built by scripts/web into the manual's play/ folder): built with emscripten,
# then driven in Debian's headless chromium (chromium-driver, python3-selenium) against
# morvella-render. Release configuration only: the page is built once, as the manual ships it.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
    set(MORVELLA_WEB_PAGE "${PROJECT_BINARY_DIR}/manual/play")
    add_test(NAME web-build COMMAND "${PROJECT_SOURCE_DIR}/scripts/web" "${MORVELLA_WEB_PAGE}")
    set_tests_properties(web-build PROPERTIES LABELS "web" TIMEOUT 1800 FIXTURES_SETUP web-page)

    add_test(NAME web-page
             COMMAND /usr/bin/python3 -m pytest "${PROJECT_SOURCE_DIR}/tests/web/test_page.py" -q -p no:cacheprovider)
    set_tests_properties(web-page PROPERTIES LABELS "web" TIMEOUT 900 FIXTURES_REQUIRED web-page
        ENVIRONMENT "MORVELLA_WEB_PAGE=${MORVELLA_WEB_PAGE};MORVELLA_RENDER=$<TARGET_FILE:morvella-render>;MORVELLA_PRESETS=${PROJECT_SOURCE_DIR}/presets;PYTHONDONTWRITEBYTECODE=1")
endif()

# The manual's build empties the manual's folder, the page's among it, before it writes the site
# again: it runs after the page is built and before anything reads either.
if(TEST manual-build AND TEST web-page)
    set_tests_properties(manual-build PROPERTIES FIXTURES_REQUIRED web-page)
    set_tests_properties(web-page PROPERTIES FIXTURES_REQUIRED "web-page;morvella-manual")
endif()
