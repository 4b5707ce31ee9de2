# A tool's tests, registered from the tool's folder (they link the tool's own
# code): every tst_*.cpp of the calling folder is one test program and one
# CTest test, run like the program's tests (own temporary directory,
# offscreen); the folder's other sources form a helper library for them.
#
#   novk_tool_tests(LABEL devsim LINK devsimcore DEPENDS novk-devsim
#                   DEFINITIONS DEVSIM_PROGRAM="$<TARGET_FILE:novk-devsim>")
function(novk_tool_tests)
  cmake_parse_arguments(ARG "" "LABEL" "LINK;DEPENDS;DEFINITIONS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(REMOVE_ITEM helpers ${sources})

  set(helperlib ${ARG_LABEL}testhelpers)
  add_library(${helperlib} STATIC ${helpers})
  target_include_directories(${helperlib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${helperlib} PUBLIC ${ARG_LINK} Qt5::Test)

  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    set(target ${ARG_LABEL}_${name})
    add_executable(${target} ${source})
    target_compile_definitions(${target} PRIVATE
      TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}" ${ARG_DEFINITIONS})
    # The broker fixture and service peers of the program's tests.
    target_link_libraries(${target} PRIVATE ${helperlib} novktestsupport Qt5::Test)
    if(ARG_DEPENDS)
      add_dependencies(${target} ${ARG_DEPENDS})
    endif()
    add_test(NAME ${target}
      COMMAND ${PROJECT_SOURCE_DIR}/tests/run-in-tempdir.sh $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;QT_LOGGING_TO_CONSOLE=1"
      LABELS ${ARG_LABEL} TIMEOUT 300)
  endforeach()
endfunction()
