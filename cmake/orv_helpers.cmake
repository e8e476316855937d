# One helper per target kind. Sources are always listed explicitly.

set(ORV_LIB_WARNINGS
    -Wall -Wextra -Wshadow -Wcast-qual -Wmissing-declarations -Wnon-virtual-dtor
    -Wundef -Wvla -Wpointer-arith)
set(ORV_TEST_WARNINGS
    -Wall -Wextra -Wshadow -Wcast-qual -Wnon-virtual-dtor -Wundef -Wvla -Wpointer-arith)

# Flags every object of ours is built with: strict IEEE arithmetic, no fused multiply-add.
function(orv_common_flags target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
  if(ORV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(ORV_DEBUG_CHECKS)
    target_compile_definitions(${target} PRIVATE ORV_DEBUG_CHECKS=1)
  endif()
  if(ORV_FUZZ)
    # Coverage feedback for libFuzzer from every object of ours; fuzz/ links the fuzzer itself.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# orv_add_subsystem(<name> SOURCES ... [DEPENDS <subsystem> ...] [LIBS <external> ...])
# Makes the OBJECT library orv_<name>, linked into liborv_coredll.so.
function(orv_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  add_library(orv_${name} OBJECT ${ARG_SOURCES})
  target_include_directories(orv_${name} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_include_directories(orv_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(orv_${name} PROPERTIES
      POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(orv_${name} PRIVATE ${ORV_LIB_WARNINGS})
  target_compile_definitions(orv_${name} PRIVATE ORV_BUILDING_LIBRARY=1)
  orv_common_flags(orv_${name})
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(orv_${name} PUBLIC orv_${dep})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(orv_${name} PUBLIC ${ARG_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORV_SUBSYSTEMS orv_${name})
endfunction()

# orv_add_test(<subsystem> SOURCES ... [LIBS ...])
# One GoogleTest executable per subsystem, linked against the shared library as a client is.
function(orv_add_test subsystem)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(exe ${subsystem}_tests)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE orv_coredll GTest::gtest GTest::gmock GTest::gtest_main
      ${ARG_LIBS})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${exe} PRIVATE ${ORV_TEST_WARNINGS})
  orv_common_flags(${exe})
  gtest_discover_tests(${exe}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${subsystem} ENVIRONMENT "ORV_TEST_SRCDIR=${PROJECT_SOURCE_DIR}")
endfunction()

# orv_add_bench(<subsystem> SOURCES ... [LIBS ...]): a Google Benchmark program, never run by CTest.
function(orv_add_bench subsystem)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(exe ${subsystem}_bench)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE orv_coredll benchmark::benchmark benchmark::benchmark_main
      ${ARG_LIBS})
  target_compile_options(${exe} PRIVATE ${ORV_TEST_WARNINGS})
  orv_common_flags(${exe})
endfunction()

# orv_add_example(<name> SOURCES ...): a small program under examples/, built by every build.
function(orv_add_example name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE orv_coredll)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/examples)
  target_compile_options(${name} PRIVATE ${ORV_TEST_WARNINGS})
  orv_common_flags(${name})
endfunction()

# Module resources embedded by a CMake function (orv_add_resources).
include(${CMAKE_CURRENT_LIST_DIR}/orv_resources.cmake)
