# Installs the pinned npm packages of package-lock.json into NPM_DIR (npm ci)
# and copies the files the web pages load into VENDOR, under the names the
# pages use. DataTables ships unminified: its core and its Bootstrap styling
# are joined into one script.
#   cmake -DSOURCE=<this folder> -DNPM_DIR=<dir> -DVENDOR=<dir> -DNPM=<npm> -P vendor.cmake
file(MAKE_DIRECTORY ${NPM_DIR})
configure_file(${SOURCE}/package.json ${NPM_DIR}/package.json COPYONLY)
configure_file(${SOURCE}/package-lock.json ${NPM_DIR}/package-lock.json COPYONLY)
# npm's download cache stays in the build folder, not in the user's home.
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error --cache ${NPM_DIR}/cache
                WORKING_DIRECTORY ${NPM_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${NPM_DIR}")
endif()
set(m ${NPM_DIR}/node_modules)
file(MAKE_DIRECTORY ${VENDOR}/js ${VENDOR}/css ${VENDOR}/fonts)
file(COPY_FILE ${m}/jquery/dist/jquery.min.js ${VENDOR}/js/jquery.min.js)
file(COPY_FILE ${m}/bootstrap/dist/js/bootstrap.min.js ${VENDOR}/js/bootstrap.min.js)
file(COPY_FILE ${m}/bootstrap/dist/css/bootstrap.min.css ${VENDOR}/css/bootstrap.min.css)
file(COPY_FILE ${m}/bootstrap/dist/css/bootstrap-theme.min.css ${VENDOR}/css/bootstrap-theme.min.css)
file(COPY_FILE ${m}/datatables.net-bs/css/dataTables.bootstrap.css ${VENDOR}/css/datatables.min.css)
file(READ ${m}/datatables.net/js/jquery.dataTables.js core)
file(READ ${m}/datatables.net-bs/js/dataTables.bootstrap.js styling)
file(WRITE ${VENDOR}/js/datatables.min.js "${core}\n${styling}")
foreach(ext eot svg ttf woff woff2)
  file(COPY_FILE ${m}/bootstrap/dist/fonts/glyphicons-halflings-regular.${ext}
       ${VENDOR}/fonts/glyphicons-halflings-regular.${ext})
endforeach()
file(TOUCH ${NPM_DIR}/node_modules/.ov-lock)
