# quendix_add_test(NAME name SOURCES ... LIBS ... [GUI] [LABELS ...])
# Every test runs offscreen, with a settings folder of its own.
function(quendix_add_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE quendix_common ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(labels ${T_LABELS})
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  set(test_config_dir "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.config")
  set_tests_properties(${T_NAME} PROPERTIES
    # intercept_tls_get_addr=0: the leak check's walk of dynamically loaded
    # libraries' thread-local blocks crashes on entries this glibc leaves unset.
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUENDIX_CONFIG_DIR=${test_config_dir};ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0"
    LABELS "${labels}"
    TIMEOUT 600)
endfunction()
