# lumo_component(<target> <source dir> LINKS <deps...>)
# One static library per component from every .cpp under its folder. The
# folder tree is the layout, so adding a class never touches a CMake file.
function(lumo_component target dir)
  cmake_parse_arguments(ARG "" "ENVIRONMENT" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  # Exports.cpp belongs to the shared library itself.
  list(FILTER sources EXCLUDE REGEX "/src/Lumo\\.Factor\\.Native/Exports\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# lumo_test(<target> <test dir> LINKS <deps...> [PROPERTIES <name> <value>...])
# One GoogleTest executable per component's test folder.
# PROPERTIES: test properties of every test of it. The discovered tests receive them
# as one flattened list, so each value must be a single element (ENVIRONMENT and
# ENVIRONMENT_MODIFICATION then give one variable each).
function(lumo_test target dir)
  cmake_parse_arguments(ARG "" "" "LINKS;PROPERTIES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${target} PROPERTIES BUILD_RPATH "${LUMO_RUNTIME_DIRS}")
  # Parameterised cases are named by index: printed parameter values may hold addresses.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 600 ${ARG_PROPERTIES})
endfunction()
