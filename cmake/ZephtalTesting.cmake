# One GoogleTest program per folder under tests/: every *.cpp of the folder goes into it.
#   zephtal_add_test_folder(<folder> [QT_MAIN] LIBS <libraries...> [DEPENDS <targets...>])
# QT_MAIN runs the tests inside a QCoreApplication, for sockets and timers; WIDGETS_MAIN inside a
# QApplication on the offscreen platform, for real widgets.
include(GoogleTest)

function(zephtal_add_test_folder folder)
  cmake_parse_arguments(ARG "QT_MAIN;WIDGETS_MAIN" "" "LIBS;DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  set(target test_${folder})
  add_executable(${target} ${sources})
  find_package(GTest REQUIRED)
  if(ARG_WIDGETS_MAIN)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/QtWidgetsTestMain.cpp)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Qt6::Widgets)
  elseif(ARG_QT_MAIN)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/QtTestMain.cpp)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Qt6::Core)
  else()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               LABELS ${folder})
endfunction()
