include(${CMAKE_CURRENT_LIST_DIR}/BlobInline.cmake)
