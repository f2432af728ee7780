# The layers point one way, down, and the core makes no system call: every file under
# SOURCE_DIR is read, and the build stops at an include of a layer that its own layer may
# not use, by whatever path ("../store/..." too), at a header outside the C++ standard
# library in the core, or at a stream named in the core. STAMP is touched when all is well.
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
# which are instructions, not calls. <cstdio> is there for snprintf alone, which formats the
# texts' printf forms into memory: no stream of it may be named in the core.
set(core_headers
  algorithm array bit cassert cctype charconv cstddef cstdint cstdio cstdlib cstring functional iterator
  limits map memory new numeric optional span string string_view tuple type_traits unordered_map
  unordered_set utility vector emmintrin.h)
set(core_streams "(^|[^A-Za-z0-9_])(FILE|fopen|fdopen|fclose|fread|fwrite|fputs|fputc|fprintf|printf|puts|fflush|stdout|stderr|stdin|fgets|getchar)([^A-Za-z0-9_]|$)")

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
        if(NOT CMAKE_MATCH_1 IN_LIST core_headers)
          string(APPEND found "\n  ${file}: ${line} (the core makes no system call)")
        endif()
      endif()
    endforeach()
    if(layer STREQUAL "core")
      file(STRINGS "${file}" code REGEX "${core_streams}")
      foreach(line IN LISTS code)
        if(NOT line MATCHES "^[ \t]*//")
          string(APPEND found "\n  ${file}: ${line} (the core writes to no stream)")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that break the layers (core < import, store, console < program):${found}")
endif()
file(TOUCH "${STAMP}")
