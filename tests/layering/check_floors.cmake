# SPDX-License-Identifier: MIT
# The floors checked by a scratch build of the source: an include that a floor may make
# compiles, one that runs up to a higher floor fails to, and a circle between floors
# fails the configuration.
#   cmake -DSOURCE=DIR -DSCRATCH=DIR -P check_floors.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${SCRATCH})

set(failures 0)
function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

# Configures the scratch build with the given probe and extra use; the result in rc.
function(configure probe extra)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -DBUILD_TESTING=OFF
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
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH} --target tolwen_layering_probe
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
