# The fault injector, for the test suite and the fuzz targets alike.
include_guard(GLOBAL)
add_library(fault_injector STATIC ${CMAKE_CURRENT_LIST_DIR}/fault_injector.cpp)
target_include_directories(fault_injector PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fault_injector PUBLIC vorsa_platform)
