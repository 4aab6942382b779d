# cmake -DIN=FILE -DOUT=FILE.gz -P gzip_file.cmake: compressed as Debian wants its manuals and
# changelogs (best compression, no name or time stamp, so the package is the same at each build).
execute_process(COMMAND gzip -9nc INPUT_FILE ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ${IN}: ${status}")
endif()
