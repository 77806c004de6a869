# Ninja's autogen step does not notice headers that a re-glob adds, so when a
# target's file set changes its autogen time stamp is dropped to make it run.
function(vorn_autogen_on_file_set target files)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${files}")
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# vorn_add_library(<name> [DEPS <targets>...] [UI_DEPS <targets>...])
# Builds lib <name> from the .cpp/.h files of the current folder and, when the
# folder has a ui/ subfolder, lib <name>_ui from it (which links <name>).
function(vorn_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;UI_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${srcs} ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_DEPS})
  vorn_autogen_on_file_set(${name} "${srcs}")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui)
    file(GLOB uisrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h
                                        ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.qrc)
    add_library(${name}_ui STATIC ${uisrcs} ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt)
    set_target_properties(${name}_ui PROPERTIES LINKER_LANGUAGE CXX)
    target_include_directories(${name}_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/ui)
    # A lower layer's _ui library exists only once that layer has windows.
    set(uideps)
    foreach(dep IN LISTS ARG_UI_DEPS)
      if(NOT dep MATCHES "_ui$" OR TARGET ${dep})
        list(APPEND uideps ${dep})
      endif()
    endforeach()
    target_link_libraries(${name}_ui PUBLIC ${name} Qt6::Widgets ${uideps})
    vorn_autogen_on_file_set(${name}_ui "${uisrcs}")
  endif()
endfunction()

# vorn_add_tests(<folder> LIBS <targets>... [STATE <libraries>...] [XVFB] [SCREEN])
# One GoogleTest executable test_<folder> from tests/<folder>/*.cpp; each test
# case runs as its own ctest test in a fresh, private settings/temp folder.
# STATE names the libraries whose process-wide values are put back after each
# case when the cases run in one process (tests/support/state). SCREEN gives
# the offscreen windows an office's 1366x768 screen with window frames.
function(vorn_add_tests folder)
  cmake_parse_arguments(ARG "XVFB;SCREEN" "" "LIBS;STATE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  set(exe test_${folder})
  add_executable(${exe} ${srcs})
  vorn_autogen_on_file_set(${exe} "${srcs}")
  set(libs)
  foreach(lib IN LISTS ARG_LIBS)
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  target_link_libraries(${exe} PRIVATE test_support ${libs})
  vorn_needs_modules(${exe})
  foreach(state IN LISTS ARG_STATE)
    target_link_libraries(${exe} PRIVATE test_state_${state})
  endforeach()
  # One variable only: ctest would split a list of them. The test main sets
  # the rest (private folders, source paths, WebEngine sandbox).
  set(env "QT_QPA_PLATFORM=offscreen")
  if(ARG_SCREEN)
    set(env "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/screen-1366x768.json")
  endif()
  set(props)
  if(ARG_XVFB)
    # WebEngine needs a real X display: run the binary under a private Xvfb,
    # each test on a display of its own. They still take turns: each brings
    # up the engine's several processes, and the snapshot time-outs of a few
    # seconds that some of them check fail when several engines start at once.
    set(env "QT_QPA_PLATFORM=xcb")
    set(props RESOURCE_LOCK xvfb)
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/support/xvfb-exec.sh")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${folder}."
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600 ${props})
endfunction()

# vorn_add_module(<name> SOURCES <files>... [DEPS <targets>...] [INCLUDES <folders>...])
# A part of the program that links a large library of its own, built as
# lib<name>.so beside the program and opened on first use
# (src/platform/ProgramModules.h). It links no library of ours: their state
# would be a second copy inside the module.
set(VORN_MODULE_DIR ${PROJECT_BINARY_DIR}/src/app)
function(vorn_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VORN_MODULE_DIR})
  set_property(GLOBAL APPEND PROPERTY VORN_MODULES ${name})
endfunction()

# Programs that may open the modules have them built first.
function(vorn_needs_modules target)
  get_property(modules GLOBAL PROPERTY VORN_MODULES)
  if(modules)
    add_dependencies(${target} ${modules})
  endif()
endfunction()
