find_package(GTest REQUIRED)
include(GoogleTest)

# velko_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# A GoogleTest binary whose tests ctest discovers. Tests run with the source
# tree's data/ folder in VELKO_SOURCE_DATA, for the shipped default files.
function(velko_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VELKO_SOURCE_DATA="${PROJECT_SOURCE_DIR}/data"
    VELKO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
