# cmake -DZIP=package.zip -DENTRIES="a;b/c" -P CheckZipContents.cmake: fails unless every entry is in the
# package (under its top-level folder).
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${ZIP} cannot be listed")
endif()
foreach(entry IN LISTS ENTRIES)
  if(NOT listing MATCHES "(^|\n)[^/\n]+/${entry}(\n|$)")
    message(FATAL_ERROR "${ZIP} lacks ${entry}; it holds:\n${listing}")
  endif()
endforeach()
message(STATUS "${ZIP} holds ${ENTRIES}")
