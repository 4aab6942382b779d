# cmake -DHOST_ICONS=DIR -DSIZES="32;48;..." -DDIR=PAGE_DIR -DWORKER=sw.js -P page_files.cmake
#
# Puts the icons into the page's folder as icons/korvell-N.png, and writes the service worker
# with the list of the files it keeps and a version made of their contents.
file(MAKE_DIRECTORY ${DIR}/icons)
set(files index.html page.js korvell.js korvell.wasm manifest.webmanifest)
foreach(size IN LISTS SIZES)
  file(COPY_FILE ${HOST_ICONS}/${size}x${size}/apps/korvell.png ${DIR}/icons/korvell-${size}.png ONLY_IF_DIFFERENT)
  list(APPEND files icons/korvell-${size}.png)
endforeach()
set(hashes)
set(list "\"./\"")
foreach(name IN LISTS files)
  file(SHA256 ${DIR}/${name} hash)
  string(APPEND hashes "${hash} ${name}\n")
  string(APPEND list ", \"${name}\"")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 version)
file(READ ${WORKER} worker)
string(REPLACE "\"@VERSION@\"" "\"${version}\"" worker "${worker}")
string(REPLACE "\"@FILES@\"" "${list}" worker "${worker}")
file(CONFIGURE OUTPUT ${DIR}/sw.js CONTENT "${worker}" @ONLY)
