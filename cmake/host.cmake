# The window: the GTK/WebKit application host, the embedded front end and the launcher executable.
pkg_check_modules(HOST_DEPS REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 javascriptcoregtk-4.1 libsoup-3.0 gio-2.0)
pkg_check_modules(ICON_DEPS REQUIRED IMPORTED_TARGET cairo)

# Build tools that run during the build: the file embedder and the icon painter.
add_executable(kestrun-embed-files src/host/tools/embed_files.cpp)
target_link_libraries(kestrun-embed-files PRIVATE fmt::fmt PkgConfig::CORE_DEPS)
add_executable(kestrun-draw-icon src/host/tools/draw_icon.cpp)
target_link_libraries(kestrun-draw-icon PRIVATE fmt::fmt PkgConfig::ICON_DEPS)

# The front end is built by its own toolchain; the C++ build runs it and embeds its output folder.
set(KESTRUN_FRONTEND_DIR ${PROJECT_SOURCE_DIR}/frontend)
set(KESTRUN_EMBEDDED_CPP ${CMAKE_BINARY_DIR}/generated/embedded_files.cpp)
file(GLOB_RECURSE frontend_inputs CONFIGURE_DEPENDS ${KESTRUN_FRONTEND_DIR}/src/* ${KESTRUN_FRONTEND_DIR}/public/*)
file(GLOB frontend_top_inputs CONFIGURE_DEPENDS
  ${KESTRUN_FRONTEND_DIR}/*.json ${KESTRUN_FRONTEND_DIR}/*.ts ${KESTRUN_FRONTEND_DIR}/*.html)
set(frontend_stamp ${CMAKE_BINARY_DIR}/generated/frontend-build.stamp)
add_custom_command(OUTPUT ${frontend_stamp}
  COMMAND ${CMAKE_COMMAND} -DFRONTEND_DIR=${KESTRUN_FRONTEND_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/build_frontend.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${frontend_stamp}
  DEPENDS ${frontend_inputs} ${frontend_top_inputs}
  COMMENT "Building the front end"
  USES_TERMINAL)
add_custom_command(OUTPUT ${KESTRUN_EMBEDDED_CPP}
  COMMAND kestrun-embed-files ${KESTRUN_FRONTEND_DIR}/dist ${KESTRUN_EMBEDDED_CPP}
  DEPENDS kestrun-embed-files ${frontend_stamp}
  COMMENT "Embedding the front end")

set(KESTRUN_WINDOW_ICON ${CMAKE_BINARY_DIR}/generated/window_icon.inc)
add_custom_command(OUTPUT ${KESTRUN_WINDOW_ICON}
  COMMAND kestrun-draw-icon rgba 32 ${KESTRUN_WINDOW_ICON}
  DEPENDS kestrun-draw-icon)

# The host library: everything GTK and WebKit. The launcher and the host's tests link it.
file(GLOB KESTRUN_HOST_SOURCES CONFIGURE_DEPENDS src/host/*.cpp)
add_library(kestrun_host STATIC ${KESTRUN_HOST_SOURCES} ${KESTRUN_EMBEDDED_CPP} ${KESTRUN_WINDOW_ICON})
target_include_directories(kestrun_host PUBLIC src PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(kestrun_host PUBLIC kestrun_core PkgConfig::HOST_DEPS)
# G_MESSAGES_DEBUG=kestrun-host shows the host's debug lines (each bridge call, for one).
target_compile_definitions(kestrun_host PRIVATE G_LOG_DOMAIN="kestrun-host")

option(KESTRUN_DEV_SERVER "Load the page from the front end's development server on 127.0.0.1:1420" OFF)
if(KESTRUN_DEV_SERVER)
  target_compile_definitions(kestrun_host PRIVATE KESTRUN_DEV_SERVER=1)
endif()

add_executable(kestrun-launcher src/main.cpp)
target_link_libraries(kestrun-launcher PRIVATE kestrun_host)
set_target_properties(kestrun-launcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
