# The Windows mesh2solid-replay.exe under Wine against the native tool: the bundled example converted
# flat, as a slab and with a negative thickness (its solids united as overlapping ones) by the native
# program, then checked and its body written by both tools, each in a directory of its own under the
# same file names. Their reports, exit statuses, STL and STEP files must be the same bytes:
# SOURCE_DATE_EPOCH gives both STEP files one time, and the STEP files are in metres and in US survey
# feet, a unit defined by conversion.
#
# cmake -DPROGRAM=... -DREPLAY=... -DWINDOWS_REPLAY=... -DWINE=... -DMESH=... -DWORKDIR=... -P this
set(ENV{SOURCE_DATE_EPOCH} 1700000000)
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}/native" "${WORKDIR}/windows")
file(COPY "${MESH}" DESTINATION "${WORKDIR}")
get_filename_component(mesh_name "${MESH}" NAME)
foreach(thickness 0 1.5 -0.75)
  string(REPLACE "." "_" name "body_${thickness}")
  if(thickness STREQUAL "0")
    set(unit m)
  else()
    set(unit us-ft)
  endif()
  file(WRITE "${WORKDIR}/answers" "${mesh_name}\r\n${name}.scr\r\n-10\r\n${thickness}\r\n")
  execute_process(COMMAND "${PROGRAM}" INPUT_FILE "${WORKDIR}/answers" WORKING_DIRECTORY "${WORKDIR}"
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mesh2solid could not convert ${mesh_name}: ${status}")
  endif()
  foreach(side native windows)
    if(side STREQUAL "native")
      set(command "${REPLAY}")
    else()
      set(command "${WINE}" "${WINDOWS_REPLAY}")
    endif()
    file(COPY "${WORKDIR}/${name}.scr" DESTINATION "${WORKDIR}/${side}")
    execute_process(COMMAND ${command} ${name}.scr --fuse --stl ${name}.stl --step ${name}.step --units ${unit}
                    WORKING_DIRECTORY "${WORKDIR}/${side}" RESULT_VARIABLE ${side}_status
                    OUTPUT_VARIABLE ${side}_report ERROR_VARIABLE ${side}_errors)
  endforeach()
  if(NOT native_status STREQUAL windows_status OR NOT native_report STREQUAL windows_report)
    message(FATAL_ERROR "thickness ${thickness}: native ${native_status} \"${native_report}\" ${native_errors}\n"
                        "Windows ${windows_status} \"${windows_report}\" ${windows_errors}")
  endif()
  foreach(output stl step)
    file(SHA256 "${WORKDIR}/native/${name}.${output}" native_hash)
    file(SHA256 "${WORKDIR}/windows/${name}.${output}" windows_hash)
    if(NOT native_hash STREQUAL windows_hash)
      message(FATAL_ERROR "${name}.${output} differs between the native tool and the Windows one")
    endif()
  endforeach()
  file(STRINGS "${WORKDIR}/native/${name}.step" time REGEX "FILE_NAME\\('${name}.step','2023-11-14T22:13:20'")
  if(NOT time)
    message(FATAL_ERROR "${name}.step does not give the time SOURCE_DATE_EPOCH names")
  endif()
  message(STATUS "thickness ${thickness}: ${native_report}")
endforeach()
