# The launcher's identity (cmake/identity.cmake), its version and, in a test build only, setting flags baked into
# the program: the flags that kestrun-headless --help lists, each followed by its value, as one list
# ("--update-feed;https://127.0.0.1:4443/updater/latest.json"). A release build bakes in none. They all reach
# src/core/static_config.cpp alone, so a test build that changes them recompiles that one file.
set(KESTRUN_VERSION "${PROJECT_VERSION}" CACHE STRING "The launcher's version")
set(KESTRUN_BUILT_IN_FLAGS "" CACHE STRING "Setting flags baked into a test build")

list(LENGTH KESTRUN_BUILT_IN_FLAGS flag_items)
math(EXPR unpaired "${flag_items} % 2")
if(unpaired)
  message(FATAL_ERROR "KESTRUN_BUILT_IN_FLAGS: every flag needs its value")
endif()
set(flag_lines "")
foreach(item IN LISTS KESTRUN_BUILT_IN_FLAGS)
  string(APPEND flag_lines "    R\"flag(${item})flag\",\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/built_in_flags.inc
  CONTENT "// Generated from KESTRUN_BUILT_IN_FLAGS.\n{\n${flag_lines}}\n")
set_source_files_properties(src/core/static_config.cpp PROPERTIES
  COMPILE_DEFINITIONS "KESTRUN_VERSION=\"${KESTRUN_VERSION}\";${KESTRUN_IDENTITY_DEFINITIONS}"
  INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/generated)
