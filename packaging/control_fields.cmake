# Reads the fields of debian/control that the build and the CPack package share, so that
# they are written in one place.

# tolwen_control_field(CONTROL FIELD VARIABLE): the first value of FIELD (one line).
function(tolwen_control_field control field variable)
  file(STRINGS "${control}" lines REGEX "^${field}: " LIMIT_COUNT 1 ENCODING UTF-8)
  if(NOT lines MATCHES "^${field}: (.+)$")
    message(FATAL_ERROR "${control} has no ${field} field")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# tolwen_control_description(CONTROL SUMMARY TEXT): the binary package's Description, its
# first line and its long text (" ." lines as empty lines).
function(tolwen_control_description control summary text)
  file(STRINGS "${control}" lines ENCODING UTF-8)
  set(in_description FALSE)
  set(long "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Description: (.+)$")
      set(first "${CMAKE_MATCH_1}")
      set(in_description TRUE)
    elseif(in_description AND line MATCHES "^ \\.$")
      list(APPEND long "")
    elseif(in_description AND line MATCHES "^ (.*)$")
      list(APPEND long "${CMAKE_MATCH_1}")
    elseif(in_description)
      break()
    endif()
  endforeach()
  if(NOT first)
    message(FATAL_ERROR "${control} has no Description")
  endif()
  string(JOIN "\n" long ${long})
  set(${summary} "${first}" PARENT_SCOPE)
  set(${text} "${long}" PARENT_SCOPE)
endfunction()
