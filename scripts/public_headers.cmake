# The public headers of the engine: the call layer and every project header
# it includes, directly or through the others ("engine/..." and
# "platform/..." includes in quotes). Run at install time, so the list
# follows the headers as they are.
#
# As a script: cmake -DSOURCE_DIR=... -DROOT=engine/calls/call_layer.h
#   [-DDESTINATION=...] -P public_headers.cmake
# copies them (keeping their folders) to DESTINATION, or prints them one a
# line when DESTINATION is not given.
cmake_policy(VERSION 3.25)
function(vantrel_public_headers source_dir root out)
  set(found "")
  set(pending ${root})
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found OR NOT EXISTS ${source_dir}/${header})
      continue()
    endif()
    list(APPEND found ${header})
    file(STRINGS ${source_dir}/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND SOURCE_DIR AND ROOT)
  vantrel_public_headers(${SOURCE_DIR} ${ROOT} headers)
  foreach(header ${headers})
    if(DESTINATION)
      get_filename_component(folder ${header} DIRECTORY)
      file(INSTALL ${SOURCE_DIR}/${header} DESTINATION ${DESTINATION}/${folder})
    else()
      message("${header}")
    endif()
  endforeach()
endif()
