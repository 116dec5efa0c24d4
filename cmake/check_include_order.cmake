# Runs the folder-order check on a source tree: cmake -DROOT=<tree>/src -P check_include_order.cmake
include(${CMAKE_CURRENT_LIST_DIR}/include_order.cmake)
bw_check_include_order(${ROOT})
