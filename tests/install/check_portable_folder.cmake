# Installs the build into a fresh prefix and checks the portable program folder: the executables
# with assets/ and website/static beside them, and the installed program taking that folder as its
# program and resource folder. Argument: -DBUILD_DIR=
# The prefix lies outside the build folder: a program below it counts as run from the source tree.
set(temp "$ENV{TMPDIR}")
if(NOT temp)
  set(temp "/tmp")
endif()
string(RANDOM LENGTH 12 token)
set(PREFIX "${temp}/tarnwell-install-check-${token}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(suffix "${CMAKE_EXECUTABLE_SUFFIX}")
foreach(file IN ITEMS "tarnwell${suffix}" "tarnwell-cli${suffix}" assets/tarnwell.ico assets/tarnwell.png assets/prices.json
    website/static/index.html)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "missing in the program folder: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE shipped RELATIVE "${PREFIX}" "${PREFIX}/*")
foreach(file IN LISTS shipped)
  if(NOT file MATCHES "^(tarnwell|tarnwell-cli)(\\.exe)?$" AND NOT file MATCHES "^(assets|website/static)/")
    message(FATAL_ERROR "unexpected file in the program folder: ${file}")
  endif()
endforeach()

# A cross build's programs are run from the folder by tests/windows/check_zip.sh (the zip is this
# same layout), in a Wine prefix of their own.
if(NOT RUN_PROGRAM)
  file(REMOVE_RECURSE "${PREFIX}")
  return()
endif()

# The installed program's folders are the program folder itself, not the source tree.
execute_process(COMMAND "${PREFIX}/tarnwell-cli${suffix}" paths
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tarnwell-cli paths failed: ${result} ${err}")
endif()
file(REAL_PATH "${PREFIX}" real_prefix)
# Everything it writes stays below the program folder too.
foreach(line IN ITEMS "program folder:  " "resource folder: " "config folder:   /.config"
    "cache folder:    /.cache" "data folder:     /data" "reports folder:  /reports"
    "logs folder:     /logs")
  string(REGEX REPLACE "^([^:]+: +)(.*)$" "\\1${real_prefix}\\2" expected "${line}")
  string(FIND "${out}" "${expected}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected ${expected} in:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
