# cmake -DSTAGE=<folder> -DOUT=<zip> -DMANIFEST=<manifest.json> -DVERSION=<tools version>
#       -DFRAMEWORK=<framework version> -DPROGRAMS=<path;path...> -P BoxPackage.cmake
# Lays out the box package: manifest.json, the framework element (empty bin,
# plugins and qml: the framework is Debian's) and the tools element with each
# program in its own folder, pinned to the framework; then zips it.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/framework/bin ${STAGE}/framework/plugins ${STAGE}/framework/qml)
foreach(program ${PROGRAMS})
  get_filename_component(name ${program} NAME)
  file(MAKE_DIRECTORY ${STAGE}/tools/${name})
  file(COPY ${program} DESTINATION ${STAGE}/tools/${name}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(WRITE ${STAGE}/tools/${name}/.qtinfo "${FRAMEWORK}\n")
endforeach()
file(COPY ${MANIFEST} DESTINATION ${STAGE})
file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip manifest.json framework tools
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Could not write ${OUT}")
endif()
