# The manual (scripts/manual), built from this build's tools and read in Debian's chromium
# through chromium-driver, and the examples of its scripting pages run as written. Release
# builds only: the manual shows the shipped build, and an instrumented one would only slow
# the pictures and renders down.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT MORVELLA_SANITIZE AND NOT MORVELLA_TSAN
   AND TARGET morvella-manual-pictures AND TARGET morvella-python AND TARGET morvella-render)
    set(MORVELLA_MANUAL_ENV
        "MORVELLA_BUILD_DIR=${PROJECT_BINARY_DIR}"
        "MORVELLA_TEST_OUTPUT_DIR=${PROJECT_BINARY_DIR}/test-output"
        "PYTHONDONTWRITEBYTECODE=1")

    add_test(NAME manual-build
             COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/with-display.sh"
                     bash "${PROJECT_SOURCE_DIR}/scripts/manual" --built "${PROJECT_BINARY_DIR}")
    set_tests_properties(manual-build PROPERTIES LABELS "manual" TIMEOUT 900 FIXTURES_SETUP morvella-manual)

    add_test(NAME manual-browser
             COMMAND /usr/bin/python3 -m pytest "${PROJECT_SOURCE_DIR}/tests/manual/test_manual.py" -q -p no:cacheprovider)
    set_tests_properties(manual-browser PROPERTIES LABELS "manual" TIMEOUT 900 FIXTURES_REQUIRED morvella-manual
                         ENVIRONMENT "${MORVELLA_MANUAL_ENV}")

    add_test(NAME manual-examples
             COMMAND /usr/bin/python3 -m pytest "${PROJECT_SOURCE_DIR}/tests/manual/test_examples.py" -q -p no:cacheprovider)
    set_tests_properties(manual-examples PROPERTIES LABELS "manual" TIMEOUT 900 ENVIRONMENT "${MORVELLA_MANUAL_ENV}")
endif()
