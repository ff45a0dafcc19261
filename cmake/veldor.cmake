# veldor_add_library(NAME DEPS ...): a module library from every .cpp in the current folder.
function(veldor_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A module with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# veldor_add_tests(MODULE DEPS ...): one GoogleTest program per *_test.cpp in the current folder,
# registered with CTest as MODULE/<test name> and labelled with the module and LABELS.
function(veldor_add_tests module)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(test_source ${tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target ${module}_${test_name})
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} veldor_test_main GTest::gtest)
    gtest_discover_tests(${target}
      TEST_PREFIX "${module}/"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS "${module}"
      DISCOVERY_TIMEOUT 60)
    if(ARG_LABELS)
      # The discovery's generated script keeps only the first of several labels: the whole list is
      # set on the discovered tests by a script of its own, read after the discovered tests.
      set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
      file(WRITE "${label_script}"
        "if(${target}_TESTS)\n"
        "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${module};${ARG_LABELS}\")\n"
        "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
    endif()
  endforeach()
endfunction()
