# The package build (prefix /usr) is compiled as Debian builds its own packages: with the flags
# dpkg-buildflags gives for every hardening feature (fortified string and memory functions,
# the stack protector, relocations read-only and bound at load). Their -O and -g are left
# out: the build type says those. Any other build is left as it is.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(korvell_buildflags_default ON)
else()
  set(korvell_buildflags_default OFF)
endif()
option(KORVELL_DEBIAN_BUILDFLAGS "Compile and link with dpkg-buildflags' hardening flags" ${korvell_buildflags_default})
find_program(KORVELL_DPKG_BUILDFLAGS dpkg-buildflags)
if(KORVELL_DEBIAN_BUILDFLAGS AND KORVELL_DPKG_BUILDFLAGS AND NOT EMSCRIPTEN)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${KORVELL_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
  message(STATUS "Hardening flags of dpkg-buildflags: on")
endif()
