# Restore benchmark driver for bench/restore_compare.sh. Include it from bench/CMakeLists.txt:
#   include(${CMAKE_CURRENT_LIST_DIR}/restore.cmake)
add_executable(dalmoset_restore_bench ${CMAKE_CURRENT_LIST_DIR}/restore_bench.cpp)
target_link_libraries(dalmoset_restore_bench PRIVATE dalmoset_sqlscript)
