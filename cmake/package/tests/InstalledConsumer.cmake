# Installs the build into WORK_DIR/prefix, checks what the installed tree
# holds and builds and runs the consumer against it alone.
# Arguments: BUILD_DIR, CONSUMER_DIR, WORK_DIR, CXX.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB libraries ${prefix}/lib*/libosmero.so.*.*.* ${prefix}/lib*/libvornik.so.*.*.*)
list(LENGTH libraries count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "the two shared libraries are installed with their version: ${libraries}")
endif()
if(NOT EXISTS ${prefix}/bin/osmero-publish)
  message(FATAL_ERROR "the tools are installed")
endif()
foreach(header bvo/osmero/Osmero.h bvo/osmero/Project.h bvo/osmero/RemoteProject.h bvo/osmero/OsmeroExport.h
               vornik/VornikExport.h vornik/IArchivePlugin.h)
  if(NOT EXISTS ${prefix}/include/${header})
    message(FATAL_ERROR "${header} is installed")
  endif()
endforeach()
file(GLOB_RECURSE private_headers ${prefix}/include/*FastNodeInfoSaving.h ${prefix}/include/local/*)
if(private_headers)
  message(FATAL_ERROR "private headers stay out of the installed tree: ${private_headers}")
endif()

foreach(library ${libraries})
  run(objdump -p ${library})
  if(NOT output MATCHES "SONAME +lib(osmero|vornik)\\.so\\.[0-9]")
    message(FATAL_ERROR "${library} names its ABI version")
  endif()
  if(library MATCHES "libosmero")
    set(osmero_library ${library})
  endif()
endforeach()

# Only what the public headers mark leaves the engine library.
run(nm -D -C --defined-only ${osmero_library})
if(NOT output MATCHES "qt_static_plugin_vexaplugin")
  message(FATAL_ERROR "the Vexa plug-in's import entry is exported")
endif()
if(NOT output MATCHES "bvo::osmero::Project::Project\\(\\)")
  message(FATAL_ERROR "the project is exported")
endif()
if(output MATCHES "FastNodeInfoSaving")
  message(FATAL_ERROR "internal classes are hidden")
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
# Its project's cache in a temporary folder of its own, gone with it.
file(MAKE_DIRECTORY ${WORK_DIR}/tmp)
run(${CMAKE_COMMAND} -E env TMPDIR=${WORK_DIR}/tmp ${WORK_DIR}/build/consumer)
file(REMOVE_RECURSE ${WORK_DIR}/tmp)
