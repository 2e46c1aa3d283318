# Shared build rules: warnings for our own targets, the shape of our shared
# libraries and one CTest entry per QtTest source.

include(GenerateExportHeader)

function(osmero_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A library that hosts and plug-ins link: symbols hidden unless a public
# header marks them with <PREFIX>_EXPORT, from the export header generated
# as HEADER (a path below the build's include folder, as consumers include
# it). OBJECTS_TARGET is the target that compiles the sources.
function(osmero_shared_library target)
  cmake_parse_arguments(L "" "OBJECTS_TARGET;PREFIX;HEADER" "" ${ARGN})
  set(includes ${CMAKE_CURRENT_BINARY_DIR}/exports)
  generate_export_header(${target}
    BASE_NAME ${L_PREFIX}
    EXPORT_FILE_NAME ${includes}/${L_HEADER})
  if(NOT L_OBJECTS_TARGET STREQUAL target)
    target_compile_definitions(${L_OBJECTS_TARGET} PRIVATE ${target}_EXPORTS)
  endif()
  set_target_properties(${L_OBJECTS_TARGET} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${L_OBJECTS_TARGET} PUBLIC $<BUILD_INTERFACE:${includes}>)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${OSMERO_SOVERSION})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${includes}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  get_filename_component(folder ${L_HEADER} DIRECTORY)
  install(FILES ${includes}/${L_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
endfunction()

# Every tst_*.cpp in DIRECTORY becomes a test executable linked with LIBS,
# except those whose path matches EXCLUDE (a regular expression).
# Tests see the engine's internals: a LIBS entry osmero links the engine's
# internal copy, osmero_internal, unless AS_HOST asks for the shared library
# as a host links it.
# The test sees the folder it lives in as TEST_SOURCE_DIR, for fixtures, and
# fails on any Qt warning it did not expect (testsupport/TestMain.h).
function(osmero_add_tests)
  cmake_parse_arguments(T "AS_HOST" "DIRECTORY;EXCLUDE" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${T_DIRECTORY}/tst_*.cpp)
  if(T_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${T_EXCLUDE}")
  endif()
  if(NOT T_AS_HOST)
    list(TRANSFORM T_LIBS REPLACE "^osmero$" osmero_internal)
  endif()
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(dir ${source} DIRECTORY)
    add_executable(${name} ${source})
    set_source_files_properties(${source} PROPERTIES
      COMPILE_OPTIONS "-include;${PROJECT_SOURCE_DIR}/testsupport/TestMain.h")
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
