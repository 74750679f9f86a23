# The Windows build's tests, run under wine (label "wine"): the unit tests
# that need no Unix process handling, in one program; the export table of
# op_cost.dll, 64-bit and 32-bit; and the same results from the Linux and
# the Windows op-cost. The tests left out are named in the README.
set(OP_COST_WINE "" CACHE FILEPATH "wine64, to run the Windows tests")
set(OP_COST_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "The wine prefix the tests run in")
set(OP_COST_WIN32_MODULE "" CACHE FILEPATH "The 32-bit op_cost.dll, whose export table is checked too")
set(OP_COST_LINUX_BUILD "" CACHE PATH "A Linux build of op-cost, to compare results with")

set(OP_COST_WINDOWS_UNIT_TESTS
  bar_chart_test.cpp
  basis_rates_test.cpp
  check_units_query_test.cpp
  cost_report_test.cpp
  cost_run_test.cpp
  generator_test.cpp
  host_objects_test.cpp
  html_escape_test.cpp
  long_texts_test.cpp
  main_product_test.cpp
  number_text_test.cpp
  module_export_test.cpp
  odd_input_test.cpp
  projectio_test.cpp
  run_record_test.cpp
  store_schema_test.cpp
  terminal_text_test.cpp
  units_test.cpp
  worked_example_test.cpp)
add_executable(op_cost_unit_tests test_support.cpp ${OP_COST_WINDOWS_UNIT_TESTS})
target_link_libraries(op_cost_unit_tests PRIVATE op_cost_core opcost_projectio opcost_generator opcost_html
  nlohmann_json::nlohmann_json SQLite::SQLite3 GTest::gmock GTest::gtest_main)
target_compile_definitions(op_cost_unit_tests PRIVATE
  OP_COST_MODULE_PATH="$<TARGET_FILE:op_cost>"
  OP_COST_CLI_PATH="$<TARGET_FILE:op-cost>"
  OP_COST_GENERATE_PATH="$<TARGET_FILE:op-cost-generate>")
add_dependencies(op_cost_unit_tests op_cost op-cost op-cost-generate)

# Every test program starts under wine, in its own prefix, quietly; the
# mono and gecko installers of a new prefix are never offered.
set(OP_COST_WINE_RUN env WINEPREFIX=${OP_COST_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    ${OP_COST_WINE})
set_target_properties(op_cost_unit_tests op-cost op-cost-generate PROPERTIES
  CROSSCOMPILING_EMULATOR "${OP_COST_WINE_RUN}")
add_test(NAME windows_unit_tests COMMAND op_cost_unit_tests --gtest_brief=1)

find_program(OP_COST_OBJDUMP NAMES ${OP_COST_WINDOWS_TRIPLET}-objdump REQUIRED)
add_test(NAME windows_export_table_64
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_export.sh ${OP_COST_OBJDUMP} $<TARGET_FILE:op_cost>)
set(OP_COST_WINDOWS_TESTS windows_unit_tests windows_export_table_64)
if(OP_COST_WIN32_MODULE)
  find_program(OP_COST_OBJDUMP_32 NAMES i686-w64-mingw32-objdump REQUIRED)
  add_test(NAME windows_export_table_32
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_export.sh ${OP_COST_OBJDUMP_32} ${OP_COST_WIN32_MODULE})
  list(APPEND OP_COST_WINDOWS_TESTS windows_export_table_32)
endif()
if(OP_COST_LINUX_BUILD)
  add_test(NAME windows_same_results
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/same_results.sh
      ${OP_COST_LINUX_BUILD}/bin ${CMAKE_BINARY_DIR}/bin ${PROJECT_SOURCE_DIR}/examples/demo-plant.json)
  set_tests_properties(windows_same_results PROPERTIES
    ENVIRONMENT "WINEPREFIX=${OP_COST_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;OP_COST_WINE=${OP_COST_WINE}")
  list(APPEND OP_COST_WINDOWS_TESTS windows_same_results)
endif()
set_tests_properties(${OP_COST_WINDOWS_TESTS} PROPERTIES LABELS wine TIMEOUT 900)
