# SPDX-License-Identifier: GPL-3.0-or-later
# torva32_add_gtest(NAME <name> SOURCES <files...> [LIBS <libs...>] [GUI] [LABELS <labels...>]
#                   [PARTS <filter prefixes...>])
# One GoogleTest binary, registered with ctest as one test (or one per part). GUI tests run on the
# offscreen platform with a runtime folder of their own.
function(torva32_add_gtest)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;PARTS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    TORVA32_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TORVA32_APPDIR="${TORVA32_APPDIR}")
  # PARTS: one ctest entry per group of test cases (a gtest filter prefix,
  # NAME.PART runs PART/*), so that ctest -j spreads a long program; a last
  # entry, NAME.rest, runs whatever no part names.
  set(tests "")
  if(T_PARTS)
    set(rest "")
    foreach(part ${T_PARTS})
      add_test(NAME ${T_NAME}.${part} COMMAND ${T_NAME} --gtest_filter=${part}/*
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      list(APPEND tests ${T_NAME}.${part})
      string(APPEND rest ":${part}/*")
    endforeach()
    string(SUBSTRING "${rest}" 1 -1 rest)
    add_test(NAME ${T_NAME}.rest COMMAND ${T_NAME} --gtest_filter=-${rest}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    list(APPEND tests ${T_NAME}.rest)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    list(APPEND tests ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(env "")
  if(T_GUI)
    set(rt ${CMAKE_BINARY_DIR}/xdg-runtime/${T_NAME})
    file(MAKE_DIRECTORY ${rt})
    file(CHMOD ${rt} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    # A data folder of its own: a window started outside an application
    # directory looks for one there, and the recent-files list lives there.
    set(data ${CMAKE_BINARY_DIR}/xdg-data/${T_NAME})
    file(MAKE_DIRECTORY ${data})
    list(APPEND env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${rt} XDG_DATA_HOME=${data})
    list(APPEND T_LABELS gui)
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    ENVIRONMENT "${env}")
endfunction()
