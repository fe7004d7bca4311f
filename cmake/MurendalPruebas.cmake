# murendal_prueba(NAME nombre SOURCES a_test.cpp ... LIBS lib ...)
# One GoogleTest executable whose cases CTest lists one by one.
include(GoogleTest)
function(murendal_prueba)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${P_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
