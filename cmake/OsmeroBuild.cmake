# Shared build rules: warnings for our own targets and one CTest entry per
# QtTest source.

function(osmero_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Every tst_*.cpp in DIRECTORY becomes a test executable linked with LIBS,
# except those whose path matches EXCLUDE (a regular expression).
# The test sees the folder it lives in as TEST_SOURCE_DIR, for fixtures.
function(osmero_add_tests)
  cmake_parse_arguments(T "" "DIRECTORY;EXCLUDE" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${T_DIRECTORY}/tst_*.cpp)
  if(T_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${T_EXCLUDE}")
  endif()
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(dir ${source} DIRECTORY)
    add_executable(${name} ${source})
    osmero_warnings(${name})
    target_compile_definitions(${name} PRIVATE TEST_SOURCE_DIR="${dir}")
    target_link_libraries(${name} PRIVATE osmero_testsupport Qt5::Test ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OSMERO_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(osmero_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()
