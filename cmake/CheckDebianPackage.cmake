# The Debian package as a user gets it: made by CPack from this build (nothing is built again), unpacked
# with dpkg -x into a folder of its own, the installed program run on the installed example and the
# installed mesh2solid-replay on its script; the package's fields, dependencies and files checked on the
# way, as Debian's tools expect them.
# cmake -DBUILD=<build dir> -DCPACK=<cpack> -DWORK=<folder> -DVERSION=<x.y.z> -DPAGE=ON|OFF -DKERNEL=ON|OFF
#       -P CheckDebianPackage.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed (${failed}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${WORK})
set(deb ${WORK}/mesh2solid_${VERSION}_amd64.deb)
if(NOT EXISTS ${deb})
  message(FATAL_ERROR "CPack made no ${deb}:\n${out}")
endif()

# The control fields: who, where, what, and the libraries the programs need.
run(dpkg-deb --info ${deb})
set(info "${out}")
message("dpkg-deb --info ${deb}:\n${info}")
set(fields "Package: mesh2solid" "Version: ${VERSION}" "Architecture: amd64" "Maintainer: [^\n]+<[^\n]+@[^\n]+>"
           "Section: graphics" "Priority: optional" "Homepage: https://" "Description: [^\n]+\n [^\n]+"
           "Depends: [^\n]*libc6" "Depends: [^\n]*libstdc\\+\\+6")
if(KERNEL)
  list(APPEND fields "Depends: [^\n]*libocct-modeling-algorithms" "Depends: [^\n]*libocct-data-exchange")
endif()
foreach(field IN LISTS fields)
  if(NOT info MATCHES "${field}")
    message(FATAL_ERROR "The package's control lacks ${field}")
  endif()
endforeach()

# Every file owned by root, directories and programs 755, the rest 644, in the places Debian keeps them.
run(dpkg-deb --contents ${deb})
set(contents "${out}")
message("dpkg-deb --contents ${deb}:\n${contents}")
string(REPLACE "\n" ";" entries "${contents}")
foreach(entry IN LISTS entries)
  if(entry STREQUAL "")
    continue()
  endif()
  if(NOT entry MATCHES "^([-dl][rwx-]+) root/root +[0-9]+ [0-9-]+ [0-9:]+ \\./(.*)$")
    message(FATAL_ERROR "Not owned by root or not understood: ${entry}")
  endif()
  set(mode ${CMAKE_MATCH_1})
  set(path ${CMAKE_MATCH_2})
  if(path MATCHES "/$" OR path MATCHES "^usr/bin/")
    set(expected_mode "^[d-]rwxr-xr-x$")
  else()
    set(expected_mode "^-rw-r--r--$")
  endif()
  if(NOT mode MATCHES "${expected_mode}")
    message(FATAL_ERROR "${path} has mode ${mode}")
  endif()
endforeach()
set(files usr/bin/mesh2solid usr/bin/mesh2solid-replay usr/share/man/man1/mesh2solid.1.gz
          usr/share/man/man1/mesh2solid-replay.1.gz usr/share/doc/mesh2solid/copyright
          usr/share/doc/mesh2solid/README.md usr/share/doc/mesh2solid/LICENSE
          usr/share/doc/mesh2solid/THIRD_PARTY_NOTICES usr/share/doc/mesh2solid/CHANGELOG.md
          usr/share/doc/mesh2solid/changelog.gz
          usr/share/doc/mesh2solid/examples/terrain.dxf)
if(PAGE)
  list(APPEND files usr/share/mesh2solid/mesh2solid.html)
endif()
foreach(file IN LISTS files)
  if(NOT contents MATCHES " \\./${file}(\n|$)")
    message(FATAL_ERROR "The package lacks /${file}")
  endif()
endforeach()

# Installed into a folder: the program converts the example, mesh2solid-replay checks its script and
# writes the body's STEP in metres.
set(root ${WORK}/root)
run(dpkg -x ${deb} ${root})
set(run_dir ${WORK}/run)
file(MAKE_DIRECTORY ${run_dir})
file(WRITE ${run_dir}/answers "${root}/usr/share/doc/mesh2solid/examples/terrain.dxf\nterrain.scr\n-10\n0\n")
execute_process(COMMAND ${root}/usr/bin/mesh2solid INPUT_FILE ${run_dir}/answers WORKING_DIRECTORY ${run_dir}
                RESULT_VARIABLE status OUTPUT_VARIABLE dialogue)
if(NOT status EQUAL 0 OR NOT EXISTS ${run_dir}/terrain.scr)
  message(FATAL_ERROR "The installed mesh2solid ended with ${status}:\n${dialogue}")
endif()
execute_process(COMMAND ${root}/usr/bin/mesh2solid-replay terrain.scr --fuse --step terrain.step --units m
                WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE status OUTPUT_VARIABLE summary ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT summary MATCHES "^faces 32, solids 32, refused 0, volume [0-9.]+, bodies 1\n$")
  message(FATAL_ERROR "The installed mesh2solid-replay ended with ${status}:\n${summary}${err}")
endif()
file(STRINGS ${run_dir}/terrain.step unit REGEX "SI_UNIT\\(\\$,\\.METRE\\.\\)")
if(NOT unit)
  message(FATAL_ERROR "The installed mesh2solid-replay's STEP file is not in metres")
endif()
message(STATUS "Installed from ${deb}: mesh2solid converted the example, mesh2solid-replay: ${summary}")
