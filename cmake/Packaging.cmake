# Install rules and the Debian package (CPack's DEB generator).
#   cmake --install build/release --prefix DIR    the layout below under DIR
#   cpack --config build/release/CPackConfig.cmake  (scripts/package) the .deb, with prefix /usr
# Layout (relative to the prefix), as Debian's own plug-in packages have it:
#   lib/lv2/Morvella.lv2/            the whole LV2 bundle, with everything built into it
#   lib/vst3/Morvella.vst3/          the whole VST3 bundle
#   bin/morvella                     the Standalone
#   bin/morvella-render
#   share/applications/morvella.desktop, share/icons/hicolor/*/apps/morvella.{png,svg}
#   share/man/man1/morvella.1.gz, morvella-render.1.gz
#   share/doc/morvella/copyright, changelog.gz
#   share/doc/morvella/manual/       the manual (scripts/manual builds it into the build folder first)
# and, in a second package python3-morvella (component "python", python/CMakeLists.txt):
#   lib/python3/dist-packages/morvella/  the module for Debian's Python 3
#   bin/morvella-dataset, share/man/man1/morvella-dataset.1.gz
#   share/doc/python3-morvella/copyright, changelog.gz

include(GNUInstallDirs)

# Plug-in folders are not multiarch on Debian (hosts look in /usr/lib/lv2 and /usr/lib/vst3), so
# they do not follow CMAKE_INSTALL_LIBDIR.
set(MORVELLA_INSTALL_LV2DIR "lib/lv2" CACHE STRING "LV2 bundle folder, relative to the prefix")
set(MORVELLA_INSTALL_VST3DIR "lib/vst3" CACHE STRING "VST3 bundle folder, relative to the prefix")
set(MORVELLA_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/morvella")
set(MORVELLA_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(MORVELLA_PACKAGING_BUILD_DIR "${PROJECT_BINARY_DIR}/packaging")

# Bundles are copied whole, so files that other build steps add to them (the LV2 manifest,
# factory presets) come along. Every file in a bundle is a library or data: none is executable.
set(MORVELLA_DATA_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(MORVELLA_FOLDER_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(TARGET Morvella_LV2)
    install(DIRECTORY "$<TARGET_FILE_DIR:Morvella_LV2>/" DESTINATION "${MORVELLA_INSTALL_LV2DIR}/Morvella.lv2"
            FILE_PERMISSIONS ${MORVELLA_DATA_PERMISSIONS} DIRECTORY_PERMISSIONS ${MORVELLA_FOLDER_PERMISSIONS})
endif()
if(TARGET Morvella_VST3)
    get_target_property(MORVELLA_VST3_BUNDLE Morvella_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
    install(DIRECTORY "${MORVELLA_VST3_BUNDLE}/" DESTINATION "${MORVELLA_INSTALL_VST3DIR}/Morvella.vst3"
            FILE_PERMISSIONS ${MORVELLA_DATA_PERMISSIONS} DIRECTORY_PERMISSIONS ${MORVELLA_FOLDER_PERMISSIONS})
endif()

if(TARGET Morvella_Standalone)
    install(PROGRAMS "$<TARGET_FILE:Morvella_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}"
            RENAME morvella)
    install(FILES "${MORVELLA_PACKAGING_DIR}/morvella.desktop"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    # Drawn by tools/pictures (scripts/make-pictures redraws them).
    install(DIRECTORY "${MORVELLA_PACKAGING_DIR}/icons/hicolor"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
endif()

install(TARGETS morvella-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# Install steps cannot strip what install(DIRECTORY) and install(PROGRAMS) copy, so the plug-ins
# and the programs are stripped here when the install strips (cmake --install --strip, CPack),
# also of the compiler's notes that a plain strip keeps.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE morvella_binaries
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MORVELLA_INSTALL_LV2DIR}/Morvella.lv2/*.so\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MORVELLA_INSTALL_VST3DIR}/Morvella.vst3/*.so\")
        foreach(program morvella morvella-render)
            if(EXISTS \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
                list(APPEND morvella_binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
            endif()
        endforeach()
        foreach(binary IN LISTS morvella_binaries)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                    --strip-unneeded \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

# Man pages and the Debian changelog are installed compressed (gzip -n: no name or time inside,
# so the package is the same from build to build).
find_program(MORVELLA_GZIP gzip REQUIRED)
set(MORVELLA_COMPRESSED)
foreach(page morvella.1 morvella-render.1 morvella-dataset.1 changelog)
    set(source "${MORVELLA_PACKAGING_DIR}/${page}")
    if(NOT EXISTS "${source}")
        set(source "${source}.in")
    endif()
    configure_file("${source}" "${MORVELLA_PACKAGING_BUILD_DIR}/${page}" @ONLY)
    add_custom_command(OUTPUT "${MORVELLA_PACKAGING_BUILD_DIR}/${page}.gz"
        COMMAND "${MORVELLA_GZIP}" -9 -n -f -k "${MORVELLA_PACKAGING_BUILD_DIR}/${page}"
        DEPENDS "${MORVELLA_PACKAGING_BUILD_DIR}/${page}"
        VERBATIM)
    list(APPEND MORVELLA_COMPRESSED "${MORVELLA_PACKAGING_BUILD_DIR}/${page}.gz")
endforeach()
add_custom_target(morvella-package-files ALL DEPENDS ${MORVELLA_COMPRESSED})

install(FILES "${MORVELLA_PACKAGING_BUILD_DIR}/morvella.1.gz" "${MORVELLA_PACKAGING_BUILD_DIR}/morvella-render.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${MORVELLA_PACKAGING_DIR}/copyright" "${MORVELLA_PACKAGING_BUILD_DIR}/changelog.gz"
        DESTINATION "${MORVELLA_INSTALL_DOCDIR}")
# The manual is built by scripts/manual, not by the build itself (it needs the built tools, a
# display and MkDocs): scripts/package and the test run's package build it first, and the
# package check fails a package without it. A plain `cmake --install` of a build without it
# installs the rest.
install(DIRECTORY "${PROJECT_BINARY_DIR}/manual/" DESTINATION "${MORVELLA_INSTALL_DOCDIR}/manual" OPTIONAL
        FILE_PERMISSIONS ${MORVELLA_DATA_PERMISSIONS} DIRECTORY_PERMISSIONS ${MORVELLA_FOLDER_PERMISSIONS})
if(TARGET morvella-python)
    install(FILES "${MORVELLA_PACKAGING_DIR}/copyright" "${MORVELLA_PACKAGING_BUILD_DIR}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/python3-morvella" COMPONENT python)
    install(FILES "${MORVELLA_PACKAGING_BUILD_DIR}/morvella-dataset.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
            COMPONENT python)
endif()

#------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvella)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Morvella developers")
set(CPACK_PACKAGE_CONTACT "The Morvella developers <developers@morvella.org>")
# Each package's first description line is its synopsis. (CPack would put one shared
# CPACK_PACKAGE_DESCRIPTION_SUMMARY before every package's description when it is set.)
set(MORVELLA_PACKAGE_SUMMARY "monophonic synthesizer (LV2, VST3 and standalone)")
set(CPACK_PACKAGE_DESCRIPTION
"Morvella is a monophonic synthesizer with four oscillators (three pitched
ones with phase shaping, phase and ring modulation, and a noise source), a
drive stage and a resonant state-variable filter, two envelopes, a
tempo-synchronised LFO, six modulation sources, glide and a note memory.
The whole voice runs at twice the host sample rate.

This package holds the LV2 and VST3 plug-ins, the standalone instrument
with its desktop entry, and morvella-render, which renders a MIDI file
through the synthesizer into a WAV file without a host.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${MORVELLA_FOLDER_PERMISSIONS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/package")

# One package per component: everything above is "Unspecified" and stays the package morvella.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME morvella)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_PROVIDES "lv2-plugin, vst3-plugin")
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${MORVELLA_PACKAGE_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_COMPONENTS_ALL Unspecified)
if(TARGET morvella-python)
    list(APPEND CPACK_COMPONENTS_ALL python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-morvella)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    # The module is built for Debian's Python 3.11 (its file name carries the version).
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= 3.11), python3 (<< 3.12), python3-numpy, python3-h5py, python3-dask, python3-distributed, python3-tqdm")
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"Morvella synthesizer for Python 3 (module and dataset renderer)
The module morvella renders Morvella's sound from Python through the same
processor as the plug-ins: parameters by name, factory and user presets,
the plug-in's saved state, notes or MIDI files into NumPy arrays.
.
morvella-dataset renders datasets of sounds (random or preset-based patches,
one note each) into HDF5 shards on this machine or across a Dask cluster.")
endif()
include(CPack)

#------------------------------------------------------------------------------
# The sanitizer build of scripts/test (scripts/build-config sanitize): clang links no sanitizer
# runtime into a shared module, so JUCE's --no-undefined would refuse the plug-in bundles. The
# instrumented programs that load them (the host check, JUCE's LV2 manifest helper, the tests)
# carry the runtime, so the modules may leave those symbols to them.
# clang's UBSan also checks calls through a function pointer of another type (g++ has no such
# check); the C libraries inside JUCE's LV2 hosting (serd, sord) call their sinks that way by
# design, so the host check leaves that one check out.
if(MORVELLA_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    foreach(format LV2 VST3)
        if(TARGET Morvella_${format})
            target_link_options(Morvella_${format} PRIVATE -Wl,-z,undefs)
        endif()
    endforeach()
    if(TARGET morvella-hostcheck)
        target_compile_options(morvella-hostcheck PRIVATE -fno-sanitize=function)
    endif()
endif()
