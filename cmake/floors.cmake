# SPDX-License-Identifier: MIT
# The floors of the source (and the rooms of platform/) as libraries of their own.
#
# A floor's headers are reachable only through the include folder its library exports:
# a folder in the build tree holding a symbolic link to the floor's source folder. A
# floor that does not name another floor among the ones it uses cannot find that
# floor's headers, so an include that runs upward fails to compile. The uses form a
# graph without circles; configuring fails when a floor names a circle.
set(TOLWEN_FLOOR_ROOT ${CMAKE_BINARY_DIR}/floors)
set_property(GLOBAL PROPERTY TOLWEN_FLOORS "")

# tolwen_floor(NAME FOLDER [PUBLIC floors...] [PRIVATE floors...] [EXCLUDE files...])
# FOLDER is the floor's folder below src/, its headers included as "FOLDER/name.h".
# PUBLIC floors are those its own headers include, PRIVATE the ones only its sources do.
function(tolwen_floor name folder)
  cmake_parse_arguments(FLOOR "" "" "PUBLIC;PRIVATE;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(excluded ${FLOOR_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${folder}/${excluded})
  endforeach()
  set(root ${TOLWEN_FLOOR_ROOT}/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  add_library(tolwen_${name} STATIC ${sources})
  target_include_directories(tolwen_${name} PUBLIC ${root})
  set(public)
  foreach(used ${FLOOR_PUBLIC})
    list(APPEND public tolwen_${used})
  endforeach()
  set(private)
  foreach(used ${FLOOR_PRIVATE})
    list(APPEND private tolwen_${used})
  endforeach()
  target_link_libraries(tolwen_${name} PUBLIC ${public} PRIVATE ${private})
  set_property(GLOBAL APPEND PROPERTY TOLWEN_FLOORS ${name})
  set_property(GLOBAL PROPERTY TOLWEN_FLOOR_USES_${name} ${FLOOR_PUBLIC} ${FLOOR_PRIVATE})
  set_property(GLOBAL PROPERTY TOLWEN_FLOOR_FOLDER_${name} ${folder})
  set_property(GLOBAL PROPERTY TOLWEN_FLOOR_EXCLUDE_${name} ${FLOOR_EXCLUDE})
  set_property(GLOBAL PROPERTY TOLWEN_FLOOR_PUBLIC_${name} ${FLOOR_PUBLIC})
  set_property(GLOBAL PROPERTY TOLWEN_FLOOR_PRIVATE_${name} ${FLOOR_PRIVATE})
endfunction()

# Holds every floor to its uses wherever an include stands, once all floors are made:
# before a floor compiles, cmake/check_includes.cmake reads the includes of its headers
# and sources and refuses one that breaks the rules, naming the rule and the floors
# allowed; and every header is compiled alone (twice included), as the floor's consumers
# see it, with the include folders of the floor and the floors it uses PUBLIC only, so a
# header that needs what it does not include, or more than its PUBLIC floors, fails.
function(tolwen_check_floor_includes)
  get_property(floors GLOBAL PROPERTY TOLWEN_FLOORS)
  set(map "")
  foreach(floor ${floors})
    get_property(folder GLOBAL PROPERTY TOLWEN_FLOOR_FOLDER_${floor})
    list(APPEND map "${floor}=${folder}")
  endforeach()
  list(JOIN map "," map)
  set(script ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
  foreach(floor ${floors})
    get_property(folder GLOBAL PROPERTY TOLWEN_FLOOR_FOLDER_${floor})
    get_property(public GLOBAL PROPERTY TOLWEN_FLOOR_PUBLIC_${floor})
    get_property(private GLOBAL PROPERTY TOLWEN_FLOOR_PRIVATE_${floor})
    list(JOIN public "," public_list)
    list(JOIN private "," private_list)
    get_property(excluded GLOBAL PROPERTY TOLWEN_FLOOR_EXCLUDE_${floor})
    list(JOIN excluded "," excluded_list)
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.h
                                      ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    foreach(name ${excluded})
      list(REMOVE_ITEM files ${CMAKE_SOURCE_DIR}/src/${folder}/${name})
    endforeach()
    set(stamp ${TOLWEN_FLOOR_ROOT}/checked/${floor}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DFLOOR=${floor} -DFOLDER=${folder} -DSOURCE=${CMAKE_SOURCE_DIR}/src
              -DPUBLIC=${public_list} -DPRIVATE=${private_list} -DFLOORS=${map} -DEXCLUDE=${excluded_list} -DSTAMP=${stamp}
              -P ${script}
      DEPENDS ${files} ${script}
      COMMENT "Checking the includes of ${floor}" VERBATIM)
    add_custom_target(tolwen_${floor}_includes DEPENDS ${stamp})

    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
    set(checks "")
    foreach(header ${headers})
      get_filename_component(base ${header} NAME)
      set(check ${TOLWEN_FLOOR_ROOT}/checked/${floor}/${base}.cpp)
      set(line "#include \"${folder}/${base}\"\n")
      if(EXISTS ${check})
        file(READ ${check} old)
      else()
        set(old "")
      endif()
      if(NOT old STREQUAL "${line}${line}")
        file(WRITE ${check} "${line}${line}")
      endif()
      list(APPEND checks ${check})
    endforeach()
    if(checks)
      add_library(tolwen_${floor}_headers OBJECT ${checks})
      target_include_directories(tolwen_${floor}_headers PRIVATE ${TOLWEN_FLOOR_ROOT}/${floor})
      foreach(used ${public})
        target_link_libraries(tolwen_${floor}_headers PRIVATE tolwen_${used})
      endforeach()
      add_dependencies(tolwen_${floor}_headers tolwen_${floor}_includes)
      add_dependencies(tolwen_${floor} tolwen_${floor}_headers)
    else()
      add_dependencies(tolwen_${floor} tolwen_${floor}_includes)
    endif()
  endforeach()
endfunction()

# Fails the configuration when the floors' uses hold a circle (a depth-first walk).
function(tolwen_check_floor_circles)
  get_property(floors GLOBAL PROPERTY TOLWEN_FLOORS)
  foreach(floor ${floors})
    set(state_${floor} 0)  # 0 not seen, 1 on the current path, 2 done
  endforeach()
  foreach(start ${floors})
    if(NOT state_${start} EQUAL 0)
      continue()
    endif()
    set(path ${start})
    set(state_${start} 1)
    get_property(todo_${start} GLOBAL PROPERTY TOLWEN_FLOOR_USES_${start})
    while(path)
      list(GET path -1 top)
      if(todo_${top})
        list(POP_FRONT todo_${top} next)
        if(state_${next} EQUAL 1)
          list(JOIN path " -> " shown)
          message(FATAL_ERROR "The floors form a circle: ${shown} -> ${next}")
        elseif(state_${next} EQUAL 0)
          set(state_${next} 1)
          get_property(todo_${next} GLOBAL PROPERTY TOLWEN_FLOOR_USES_${next})
          list(APPEND path ${next})
        endif()
      else()
        set(state_${top} 2)
        list(POP_BACK path)
      endif()
    endwhile()
  endforeach()
endfunction()

# A check of the floors themselves: TOLWEN_LAYERING_PROBE="FLOOR;HEADER" adds the object
# library tolwen_layering_probe, one source that includes HEADER compiled exactly as
# FLOOR's own sources are; TOLWEN_LAYERING_EXTRA_USE="FLOOR;OTHER" lets FLOOR use OTHER
# as well. tests/layering runs both in a scratch build.
set(TOLWEN_LAYERING_PROBE "" CACHE STRING "FLOOR;HEADER: compile an include of HEADER as FLOOR's source")
set(TOLWEN_LAYERING_EXTRA_USE "" CACHE STRING "FLOOR;OTHER: let FLOOR use OTHER as well")
function(tolwen_layering_probe)
  if(TOLWEN_LAYERING_EXTRA_USE)
    list(GET TOLWEN_LAYERING_EXTRA_USE 0 floor)
    list(GET TOLWEN_LAYERING_EXTRA_USE 1 other)
    target_link_libraries(tolwen_${floor} PRIVATE tolwen_${other})
    set_property(GLOBAL APPEND PROPERTY TOLWEN_FLOOR_USES_${floor} ${other})
  endif()
  if(TOLWEN_LAYERING_PROBE)
    list(GET TOLWEN_LAYERING_PROBE 0 floor)
    list(GET TOLWEN_LAYERING_PROBE 1 header)
    set(probe ${CMAKE_BINARY_DIR}/layering_probe/probe.cpp)
    file(WRITE ${probe} "#include \"${header}\"\n")
    add_library(tolwen_layering_probe OBJECT EXCLUDE_FROM_ALL ${probe})
    target_include_directories(tolwen_layering_probe PRIVATE
      $<TARGET_PROPERTY:tolwen_${floor},INCLUDE_DIRECTORIES>)
  endif()
endfunction()
