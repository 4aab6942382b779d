# The layers of a Wayland desktop (--wallpaper, --overlay): korvell-wayland.so, on
# libwayland-client alone. The protocols' glue is made by wayland-scanner at build time:
# the layer shell from our own description of it (Debian ships none), the rest from
# wayland-protocols (xdg-shell because the layer shell's popups name it).
find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
  pkg_check_modules(WAYLAND_PROTOCOLS wayland-protocols>=1.31)
  pkg_check_modules(WAYLAND_SCANNER_PC wayland-scanner)
endif()
if(WAYLAND_SCANNER_PC_FOUND)
  pkg_get_variable(WAYLAND_SCANNER_FROM_PC wayland-scanner wayland_scanner)
endif()
find_program(WAYLAND_SCANNER NAMES wayland-scanner HINTS ${WAYLAND_SCANNER_FROM_PC})
if(NOT (WAYLAND_CLIENT_FOUND AND WAYLAND_PROTOCOLS_FOUND AND WAYLAND_SCANNER))
  message(STATUS "No --wallpaper or --overlay: they need libwayland-dev, wayland-protocols and libwayland-bin")
  return()
endif()
enable_language(C)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
set(KORVELL_WAYLAND_PROTOCOLS
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/window/wayland/wlr-layer-shell-unstable-v1.xml
  ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml
  ${WAYLAND_PROTOCOLS_DIR}/stable/viewporter/viewporter.xml
  ${WAYLAND_PROTOCOLS_DIR}/staging/fractional-scale/fractional-scale-v1.xml)
set(KORVELL_WAYLAND_GLUE_DIR ${CMAKE_CURRENT_BINARY_DIR}/wayland-glue)
set(KORVELL_WAYLAND_GLUE)
foreach(xml ${KORVELL_WAYLAND_PROTOCOLS})
  get_filename_component(protocol ${xml} NAME_WE)
  set(header ${KORVELL_WAYLAND_GLUE_DIR}/${protocol}-client-protocol.h)
  set(code ${KORVELL_WAYLAND_GLUE_DIR}/${protocol}-protocol.c)
  add_custom_command(
    OUTPUT ${header} ${code}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVELL_WAYLAND_GLUE_DIR}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml}
    COMMENT "Making the Wayland glue of ${protocol}")
  list(APPEND KORVELL_WAYLAND_GLUE ${header} ${code})
endforeach()
file(GLOB KORVELL_WAYLAND_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/window/wayland/*.cpp)
korvell_module(korvell-wayland ${KORVELL_WAYLAND_SOURCES} ${KORVELL_WAYLAND_GLUE})
target_include_directories(korvell-wayland PRIVATE ${KORVELL_WAYLAND_GLUE_DIR})
target_link_libraries(korvell-wayland PRIVATE korvell_window_parts PkgConfig::WAYLAND_CLIENT)
