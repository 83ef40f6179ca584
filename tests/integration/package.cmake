# The Debian package (cmake/Packaging.cmake), built from the Release build and checked the way a
# user's machine meets it. Sanitizer builds are not packaged.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT MORVELLA_SANITIZE AND NOT MORVELLA_TSAN)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE MORVELLA_DEB_ARCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(MORVELLA_DEB "${PROJECT_BINARY_DIR}/package/morvella_${PROJECT_VERSION}_${MORVELLA_DEB_ARCH}.deb")

    add_test(NAME package-deb
             COMMAND "${CMAKE_CPACK_COMMAND}" --config "${PROJECT_BINARY_DIR}/CPackConfig.cmake"
             WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
    set_tests_properties(package-deb PROPERTIES LABELS "package" TIMEOUT 600 FIXTURES_SETUP morvella-deb)
    if(TEST manual-build)
        set_tests_properties(package-deb PROPERTIES FIXTURES_REQUIRED morvella-manual)
    endif()

    add_test(NAME package-lintian COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-package.sh" lintian "${MORVELLA_DEB}")
    add_test(NAME package-contents
             COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-package.sh" contents "${MORVELLA_DEB}" "${PROJECT_BINARY_DIR}")
    set_tests_properties(package-lintian package-contents PROPERTIES LABELS "package" TIMEOUT 600
                         SKIP_RETURN_CODE 77 FIXTURES_REQUIRED morvella-deb)

    if(TARGET morvella-python)
        set(MORVELLA_PYTHON_DEB "${PROJECT_BINARY_DIR}/package/python3-morvella_${PROJECT_VERSION}_${MORVELLA_DEB_ARCH}.deb")
        add_test(NAME package-python-lintian COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-package.sh" lintian "${MORVELLA_PYTHON_DEB}")
        add_test(NAME package-python-contents
                 COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/check-package.sh" python "${MORVELLA_PYTHON_DEB}" "${PROJECT_BINARY_DIR}")
        set_tests_properties(package-python-lintian package-python-contents PROPERTIES LABELS "package" TIMEOUT 600
                             SKIP_RETURN_CODE 77 FIXTURES_REQUIRED morvella-deb)
    endif()
endif()
