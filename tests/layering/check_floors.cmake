# SPDX-License-Identifier: MIT
# The floors checked in a scratch copy of the source and a scratch build of it: an
# include that runs up to a floor not named among the uses fails the build wherever it
# stands (in any header of the tree, in a source, written as a relative path), and says
# which rule it broke; an include that a floor may make compiles; a circle between
# floors fails the configuration, one between the modules of a floor the build.
#   cmake -DSOURCE=DIR -DSCRATCH=DIR -P check_floors.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${SCRATCH})
set(TREE ${SCRATCH}/source)
set(BUILD ${SCRATCH}/build)
file(MAKE_DIRECTORY ${TREE})
# What configuring the program alone reads (no build folder, which may lie in the source).
foreach(entry CMakeLists.txt cmake src doc packaging debian README.md NEWS.md LICENSE)
  if(EXISTS ${SOURCE}/${entry})
    file(COPY ${SOURCE}/${entry} DESTINATION ${TREE})
  endif()
endforeach()
set(failures 0)
function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

# Configures the scratch build with the given probe and extra use; the result in rc.
function(configure probe extra)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${TREE} -B ${BUILD} -DBUILD_TESTING=OFF
                          "-DTOLWEN_LAYERING_PROBE=${probe}" "-DTOLWEN_LAYERING_EXTRA_USE=${extra}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

# Compiles "#include HEADER" as a source of FLOOR; expect is "compiles" or "fails".
function(probe floor header expect)
  configure("${floor};${header}" "")
  if(NOT rc EQUAL 0)
    fail("configuring with the probe ${floor} -> ${header} failed:\n${out}")
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target tolwen_layering_probe
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "compiles" AND NOT rc EQUAL 0)
    fail("${floor} may include ${header}, but the probe failed:\n${out}${err}")
  elseif(expect STREQUAL "fails")
    if(rc EQUAL 0)
      fail("${floor} must not include ${header}, but the probe compiled")
    elseif(NOT "${out}${err}" MATCHES "${header}: No such file")
      fail("the probe ${floor} -> ${header} failed for another reason:\n${out}${err}")
    endif()
  endif()
  message(STATUS "${floor} -> ${header}: ${expect}")
endfunction()

# Every header of the tree, planted with an include of a floor its floor may not use
# (a floor above it, or beside it and not named), fails its floor's include check and
# names the rule; the header is put back afterwards.
configure("" "")
if(NOT rc EQUAL 0)
  fail("configuring the copy of the source failed:\n${out}")
endif()

# Builds TARGET of the scratch build; the result in rc, the output in out.
function(build target)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

# Adds the line TEXT to FILE (below src/), builds TARGET and expects it to fail with
# output matching PATTERN (or, PATTERN "compiles", to succeed); FILE is put back.
function(plant file text target pattern)
  set(path ${TREE}/src/${file})
  file(READ ${path} original)
  file(APPEND ${path} "${text}\n")
  build(${target})
  file(WRITE ${path} "${original}")
  if(pattern STREQUAL "compiles")
    if(NOT rc EQUAL 0)
      fail("${file} may hold ${text}, but ${target} failed:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    fail("${file} planted with ${text}: ${target} still built")
  elseif(NOT out MATCHES "${pattern}")
    fail("${file} planted with ${text}: ${target} failed without naming the rule (${pattern}):\n${out}")
  endif()
endfunction()

# For each floor, its folder and a header of a floor it must not include.
set(floors
  "platform_runtime platform/runtime platform/text/cp437.h"
  "platform_text platform/text platform/files/text_stream.h"
  "platform_console platform/console platform/terminal/terminal.h"
  "platform_printer platform/printer platform/files/text_stream.h"
  "platform_terminal platform/terminal platform/headless/headless_console.h"
  "platform_files platform/files platform/terminal/keyboard.h"
  "platform_headless platform/headless platform/files/directory.h"
  "guard guard windows/window_manager.h"
  "state state windows/window_ids.h"
  "windows windows viewer/view_document.h"
  "menu menu viewer/page.h"
  "viewer viewer catalogue/catalogue.h"
  "catalogue catalogue viewer/view_document.h"
  "shell shell platform/headless/headless_console.h")
set(headers 0)
foreach(entry ${floors})
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 floor)
  list(GET entry 1 folder)
  list(GET entry 2 above)
  string(REGEX REPLACE "_.*" "" above_floor "${above}")
  file(GLOB floor_headers RELATIVE ${TREE}/src ${TREE}/src/${folder}/*.h)
  foreach(header ${floor_headers})
    plant(${header} "#include \"${above}\"" tolwen_${floor}_includes
          "${header}: #include \"${above}\": ${floor} does not use [a-z_]+; each floor includes only the floors below it that it names in CMakeLists.txt, and ${floor} may include its own headers and those of:")
    math(EXPR headers "${headers} + 1")
  endforeach()
endforeach()
if(headers LESS 40)
  fail("only ${headers} headers were found to plant into")
endif()
message(STATUS "${headers} headers refuse an upward include")

# The whole floor fails to build, not only its check, and the message names the floors
# allowed: a header-only header of platform/text (which may use no floor) and of windows.
plant(platform/text/line_split.h "#include \"platform/files/text_stream.h\"" tolwen_platform_text
      "platform_text does not use platform_files.*may include its own headers and those of: none")
plant(windows/window_ids.h "#include \"viewer/view_document.h\"" tolwen_windows
      "windows does not use viewer.*may include its own headers and those of: platform_console, platform_runtime")
# A relative include that leaves the room, in a source and in a header, even though the
# compiler would find the file beside it.
plant(platform/runtime/memory.cpp "#include \"../../windows/window_ids.h\"" tolwen_platform_runtime
      "memory.cpp: #include \"../../windows/window_ids.h\": a relative include that leaves src/platform/runtime")
plant(windows/window_ids.h "#include \"../platform/console/console.h\"" tolwen_windows
      "a relative include that leaves src/windows")
# One that stays in the room is the room's own include.
plant(platform/runtime/memory.cpp "#include \"./runtime.h\"" tolwen_platform_runtime compiles)
# A header may include only the floors named PUBLIC: the catalogue's sources use the
# windows, its headers may not.
plant(catalogue/catalogue.h "#include \"windows/window_manager.h\"" tolwen_catalogue_includes
      "a header of catalogue includes windows, which catalogue uses only in its sources")
# Two modules of a floor that include each other.
plant(platform/runtime/system_memory.cpp "#include \"platform/runtime/memory.h\"" tolwen_platform_runtime
      "the modules include each other in a circle: memory -> system_memory -> memory")
# A header that does not compile alone (it needs what it does not include) fails the
# header check of its floor: window_ids.h using a type of the console it does not include.
plant(windows/window_ids.h "inline ConsoleBackend* ProbeBackend = nullptr;" tolwen_windows_headers
      "ConsoleBackend")
# Put back, the floors build again.
build(tolwen_windows)
if(NOT rc EQUAL 0)
  fail("the copy of the source, put back, does not build:\n${out}")
endif()

probe(windows platform/console/console.h compiles)
probe(shell viewer/view_document.h compiles)
probe(catalogue state/program_state.h compiles)
probe(platform_files platform/printer/printer.h compiles)
probe(platform_runtime windows/window_manager.h fails)
probe(windows menu/menu.h fails)
probe(menu viewer/view_document.h fails)
probe(viewer catalogue/catalogue.h fails)
probe(catalogue shell/shell.h fails)
probe(guard windows/window_manager.h fails)
probe(state windows/window_manager.h fails)
# Rooms of platform/: each finds only the rooms it names.
probe(platform_text platform/runtime/runtime.h fails)
probe(platform_printer platform/files/text_stream.h fails)
probe(platform_console platform/terminal/terminal.h fails)
probe(platform_files platform/terminal/keyboard.h fails)
# The headless console is the tests' screen: no floor of the program finds it.
probe(shell platform/headless/headless_console.h fails)

# A use that closes a circle: the console room using the windows, which use the console.
configure("" "platform_console;windows")
if(rc EQUAL 0)
  fail("a circle between floors was configured")
elseif(NOT out MATCHES "The floors form a circle")
  fail("the circle failed the configuration for another reason:\n${out}")
endif()

file(REMOVE_RECURSE ${SCRATCH})
