# Writes OUT: the GNU build id of MODULE (read by READELF) as QUELVANE_WINDOW_BUILD_ID, so that the
# program accepts only the window module it was built with. Left untouched when unchanged.
execute_process(COMMAND ${READELF} -n ${MODULE} OUTPUT_VARIABLE _notes RESULT_VARIABLE _rc)
string(REGEX MATCH "Build ID: ([0-9a-fA-F]+)" _match "${_notes}")
if(NOT _rc EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "The window module ${MODULE} carries no build id")
endif()
set(_text "#pragma once\n#define QUELVANE_WINDOW_BUILD_ID \"${CMAKE_MATCH_1}\"\n")
if(EXISTS ${OUT})
    file(READ ${OUT} _old)
endif()
if(NOT _old STREQUAL _text)
    file(WRITE ${OUT} "${_text}")
endif()
