# Installation extras and the packages: the man pages on Unix-like systems, the README, the example mesh,
# the licence, the third-party notices and the changelog; a ZIP of it all for the Windows build
# (mesh2solid-<version>-win64.zip, made by the `package` target of the cross build), and a Debian package
# for Linux (mesh2solid_<version>_amd64.deb, made by `cpack -G DEB` in the release build).

# Who answers for the Debian package (its Maintainer field and its changelog).
set(MESH2SOLID_DEB_MAINTAINER "mesh2solid developers <mesh2solid@users.noreply.github.com>"
    CACHE STRING "The Debian package's maintainer, a name and an address")

# Directories the installation makes are open to all to read, whatever the umask of who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(m2s_doc_destination .)
else()
  set(m2s_doc_destination ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${m2s_doc_destination})
install(FILES ${PROJECT_SOURCE_DIR}/examples/terrain.dxf DESTINATION ${m2s_doc_destination}/examples)

if(NOT WIN32)
  # Debian's changelog, in its own form, for the package's version: the changes themselves are in
  # CHANGELOG.md beside it.
  set(m2s_debian_changelog ${CMAKE_BINARY_DIR}/man/changelog)
  file(WRITE ${m2s_debian_changelog}
    "mesh2solid (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * What changed, version by version: CHANGELOG.md beside this file.\n\n"
    " -- ${MESH2SOLID_DEB_MAINTAINER}  Sun, 13 Dec 2026 12:00:00 +0000\n")

  # The man pages and the changelog compressed, as man finds them and Debian wants them; gzip -n keeps
  # the file's name and time out, so the same text gives the same bytes.
  find_program(M2S_GZIP gzip REQUIRED)
  set(m2s_man_files)
  foreach(text IN ITEMS ${PROJECT_SOURCE_DIR}/docs/mesh2solid.1 ${PROJECT_SOURCE_DIR}/docs/mesh2solid-replay.1
                        ${m2s_debian_changelog})
    get_filename_component(name ${text} NAME)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh -c "'${M2S_GZIP}' -9n -c '${text}' > '${CMAKE_BINARY_DIR}/man/${name}.gz'"
      DEPENDS ${text}
      VERBATIM)
    if(name MATCHES "\\.1$")
      list(APPEND m2s_man_files ${CMAKE_BINARY_DIR}/man/${name}.gz)
    endif()
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${m2s_man_files} ${CMAKE_BINARY_DIR}/man/changelog.gz)
  install(FILES ${m2s_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_BINARY_DIR}/man/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Debian's copyright file, in the documentation folder of every Linux installation.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE m2s_license)
  file(WRITE ${CMAKE_BINARY_DIR}/copyright
    "mesh2solid ${PROJECT_VERSION}, ${PROJECT_HOMEPAGE_URL}\n\n"
    "mesh2solid, mesh2solid-replay and mesh2solid.html are under the MIT licence below.\n"
    "The page carries three.js and Emscripten's run-time code, and mesh2solid-replay uses the\n"
    "Open CASCADE Technology geometry kernel: their notices are in THIRD_PARTY_NOTICES\n"
    "beside this file.\n\n"
    "${m2s_license}")
  install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The page, made by the native build, beside the programs in the Windows ZIP.
set(MESH2SOLID_WEB_PAGE "" CACHE FILEPATH "The page (mesh2solid.html) to put into the Windows package")
if(WIN32 AND MESH2SOLID_WEB_PAGE)
  install(FILES ${MESH2SOLID_WEB_PAGE} DESTINATION .)
endif()

set(CPACK_PACKAGE_NAME mesh2solid)
set(CPACK_PACKAGE_VENDOR "the mesh2solid developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME mesh2solid-${PROJECT_VERSION}-win64)
else()
  # The Windows programs go into the ZIP as built and tested; Debian wants its programs stripped.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_FILE_NAME mesh2solid-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

# The Debian package: mesh2solid_<version>_<architecture>.deb, installed under /usr, its dependencies found
# by dpkg-shlibdeps from the programs' shared libraries (Open CASCADE's among them).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MESH2SOLID_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a triangulated surface into solids in a CAD application")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "mesh2solid reads a triangulated surface (a terrain, a roof, any mesh of
triangles) exported as an ASCII DXF of 3DFACEs and writes an AutoCAD command
script that builds one prism under every face, flat down to a base or as a
slab of constant thickness.
.
mesh2solid-replay checks such a script before playback, names every face that
would give no solid, and writes the body the script builds as STEP or STL.
The page /usr/share/mesh2solid/mesh2solid.html does both in a browser.")
include(CPack)

# The package made from this build and installed into a folder, where Debian's tools are present and the
# build is the plain one (the sanitizer and fuzz builds' programs are not for passing on).
if(MESH2SOLID_TESTS AND NOT CMAKE_CROSSCOMPILING AND NOT MESH2SOLID_SANITIZE AND NOT MESH2SOLID_FUZZ)
  find_program(M2S_DPKG_DEB dpkg-deb)
  find_program(M2S_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT M2S_DPKG_DEB OR NOT M2S_DPKG_SHLIBDEPS)
    message(STATUS "The Debian package: dpkg-deb or dpkg-shlibdeps missing, its test is left out "
                   "(apt-get install dpkg-dev)")
  else()
    set(m2s_deb_page OFF)
    if(M2S_WEB_PAGE)
      set(m2s_deb_page ON)
    endif()
    # The kernel's build makes a second tool without it beside the one installed.
    set(m2s_deb_kernel OFF)
    if(TARGET mesh2solid-replay-plain)
      set(m2s_deb_kernel ON)
    endif()
    add_test(NAME debian_package
      COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DCPACK=${CMAKE_CPACK_COMMAND}
              -DWORK=${CMAKE_BINARY_DIR}/debian-package -DVERSION=${PROJECT_VERSION} -DPAGE=${m2s_deb_page}
              -DKERNEL=${m2s_deb_kernel} -P ${PROJECT_SOURCE_DIR}/cmake/CheckDebianPackage.cmake)
    set_tests_properties(debian_package PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
  endif()
endif()

# The man pages render without a warning from man and groff (apt-get install man-db groff-base).
if(MESH2SOLID_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_program(M2S_MAN man)
  if(NOT M2S_MAN)
    message(STATUS "The man pages: man not found, their test is left out (apt-get install man-db groff-base)")
  else()
    foreach(page IN ITEMS mesh2solid.1 mesh2solid-replay.1)
      # A container's seccomp filter may refuse man's own sandbox, which guards nothing here.
      add_test(NAME man_page_${page}
        COMMAND sh -c "warnings=$(MANWIDTH=80 MAN_DISABLE_SECCOMP=1 '${M2S_MAN}' --warnings -l '${PROJECT_SOURCE_DIR}/docs/${page}' 2>&1 >/dev/null) && [ -z \"$warnings\" ] && MANWIDTH=80 MAN_DISABLE_SECCOMP=1 '${M2S_MAN}' -l '${PROJECT_SOURCE_DIR}/docs/${page}' 2>/dev/null | grep -q '^EXIT STATUS' || { echo \"$warnings\"; exit 1; }")
    endforeach()
  endif()
endif()
