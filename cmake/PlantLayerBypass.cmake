# One negative case of the layer check: copies the tree the check reads, plants one way
# around the layers in the copy, and runs the check on it. The test that runs this expects
# the check's own message, so a case that fails before the check ran does not pass. Run as
#   cmake -DSOURCE_DIR=<source root> -DCOPY_DIR=<scratch folder> -DFILE=<path> -DTEXT=<line>
#         [-DLINK=<path> -DTO=<path>] -P cmake/PlantLayerBypass.cmake
# FILE gets the line TEXT; LINK, when given, becomes a symbolic link to TO (paths below the copy).
# The copy has no build of its own: the check reads its sources as written, not the compiler's
# record, which describes the real tree.

cmake_minimum_required(VERSION 3.25)

foreach(required SOURCE_DIR COPY_DIR FILE TEXT)
  if(NOT ${required})
    message(FATAL_ERROR "PlantLayerBypass: pass -D${required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${COPY_DIR}")
# The folders CheckLayers.cmake reads.
foreach(folder classlib png dib colour composer corvane melsire pandrel)
  file(COPY "${SOURCE_DIR}/${folder}" DESTINATION "${COPY_DIR}")
endforeach()

file(WRITE "${COPY_DIR}/${FILE}" "${TEXT}\n")
if(LINK)
  file(CREATE_LINK "${COPY_DIR}/${TO}" "${COPY_DIR}/${LINK}" SYMBOLIC)
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${COPY_DIR}" -P "${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "PlantLayerBypass: the check let ${FILE} pass")
endif()
