# The layers point one way, down, and the core makes no system call: every file under
# SOURCE_DIR is read, and the build stops at an include of a layer that its own layer may
# not use, by whatever path ("../store/..." too), or at a header outside the C++ standard
# library in the core. STAMP is touched when every include is allowed.
# Usage: cmake -DSOURCE_DIR=<src> -DSTAMP=<file> -P layers.cmake
cmake_minimum_required(VERSION 3.25)

# What each layer may include besides itself.
set(below_core "")
set(below_import core)
set(below_store core)
set(below_console core)
set(below_program core import store console)
set(layers core import store console program)

# The core's headers: the C++ standard library's, and the compiler's SSE2 intrinsics,
# which are instructions, not calls.
set(core_headers
  algorithm array bit cassert cctype charconv cstddef cstdint cstdlib cstring functional iterator
  limits map memory new numeric optional span string string_view tuple type_traits unordered_map
  utility vector emmintrin.h)

# Core files that still print or read a file themselves, on their way out of the core.
set(still_to_move journal_format.cpp table_check.cpp)

set(found "")
foreach(layer IN LISTS layers)
  file(GLOB files "${SOURCE_DIR}/${layer}/*")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"([^\"]*)\"")
        set(path "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "^(\\.\\./)+" "" path "${path}")
        string(REGEX MATCH "^[^/]*" used "${path}")
        if(NOT path MATCHES "/" OR NOT (used STREQUAL layer OR used IN_LIST below_${layer}))
          string(APPEND found "\n  ${file}: ${line}")
        endif()
      elseif(layer STREQUAL "core" AND line MATCHES "<([^>]*)>")
        get_filename_component(name "${file}" NAME)
        if(name IN_LIST still_to_move)
          continue()
        endif()
        if(NOT CMAKE_MATCH_1 IN_LIST core_headers)
          string(APPEND found "\n  ${file}: ${line} (the core makes no system call)")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that break the layers (core < import, store, console < program):${found}")
endif()
file(TOUCH "${STAMP}")
