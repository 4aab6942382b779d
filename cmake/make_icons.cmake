# cmake -DKORVELL=... -DICONGEN=... -DOUT=DIR -DSIZES="16;32;..." [-DSOURCE=FILE.cpp -DSOURCE_SIZES=16,32]
#   -P make_icons.cmake
#
# The icon is a corner of the program's own discs display: a headless run on the simulated
# clock, so it is the same picture at every build, cut and scaled by korvell_icongen into
# DIR/NxN/apps/korvell.png for each hicolor size, and for SOURCE_SIZES into SOURCE, the
# window's icon built into its modules.
set(frames 700)  # 140 frames into the discs
set(square 460 90 128)  # x y side: a cluster of seven discs
execute_process(
  COMMAND ${KORVELL} --headless --start-time 21:30:00.00 --frames ${frames} --screenshot ${OUT}/screen.png
  INPUT_FILE /dev/null OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "korvell --screenshot for the icon: status ${status}")
endif()
set(outputs)
foreach(size IN LISTS SIZES)
  file(MAKE_DIRECTORY ${OUT}/${size}x${size}/apps)
  list(APPEND outputs ${size}=${OUT}/${size}x${size}/apps/korvell.png)
endforeach()
if(DEFINED SOURCE)
  list(APPEND outputs ${SOURCE_SIZES}=${SOURCE})
endif()
execute_process(COMMAND ${ICONGEN} ${OUT}/screen.png ${square} ${outputs} RESULT_VARIABLE status)
file(REMOVE ${OUT}/screen.png)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "korvell_icongen: status ${status}")
endif()
