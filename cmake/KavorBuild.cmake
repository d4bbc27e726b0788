# Build helpers shared by every folder of the project.

# GoogleTest, built for the target from Debian's source package.
macro(kavor_add_googletest)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(KAVOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  add_subdirectory(${KAVOR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    if(TARGET ${t})
      target_compile_options(${t} PRIVATE -w)
      kavor_test_code(${t})
    endif()
  endforeach()
endmacro()

# kavor_test_code(target...): code that only the tests run (test programs, their support libraries and stand-ins,
# the bench, GoogleTest) is compiled for a quick build: optimised lightly, with line tables as its only debug
# information (enough for the watchdog's and a crash's addresses). The product's own code, which the tests link and
# run, stays the optimised build that ships. Half of a build's compile time went into test code at -O2 -g; at
# -Og -g1 it takes about half as long. A developer's Debug build leaves the test code as it is. The test programs'
# precompiled header is compiled the same way, so every test source can take it.
function(kavor_test_code)
  foreach(t ${ARGN})
    target_compile_options(${t} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-Og;-g1>")
  endforeach()
endfunction()

# Precompiled headers: two carrier targets compile the heavy system headers (and, for tests, GoogleTest) once;
# components and test programs reuse them. They share the project's flags, so GCC accepts the reused headers
# (-Winvalid-pch says so when it would not).
macro(kavor_add_precompiled_headers)
  add_library(kavor_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/PchCarrier.cpp)
  target_precompile_headers(kavor_pch PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/KavorPch.h>)
  add_library(kavor_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/PchCarrier.cpp)
  target_link_libraries(kavor_test_pch PRIVATE gmock gtest)
  kavor_test_code(kavor_test_pch)
  target_precompile_headers(kavor_test_pch PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/KavorTestPch.h>)
endmacro()

# kavor_use_pch(target [TEST]): the target's C++ sources start from the shared precompiled headers.
function(kavor_use_pch target)
  if(ARGN STREQUAL "TEST")
    target_precompile_headers(${target} REUSE_FROM kavor_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM kavor_pch)
  endif()
endfunction()

# kavor_deliverable(target): a DLL or EXE that ships. `kavor_deliverables` builds them alone (the i686 build of a
# machine that cannot run its tests needs nothing else).
function(kavor_deliverable target)
  if(NOT TARGET kavor_deliverables)
    add_custom_target(kavor_deliverables)
  endif()
  add_dependencies(kavor_deliverables ${target})
  set_property(GLOBAL APPEND PROPERTY KAVOR_DELIVERABLES ${target})
endfunction()

# The limits of a test program, in seconds, from one number so that they cannot drift apart: the program's own
# limit, which the watchdog of the shared test main keeps (testkit/; given to the program in
# KAVOR_TEST_PROGRAM_LIMIT), and ctest's, KAVOR_TEST_PROGRAM_MARGIN above it. In between, the runner of a program
# (scripts/run-test-program.sh) kills one still running 15 s past its limit, so ctest's limit is never the one that
# ends a program. The slowest program takes about 150 s on a loaded two-core machine (docs/DESIGN.md, "Running
# tests").
set(KAVOR_TEST_PROGRAM_SECONDS 600)
set(KAVOR_TEST_PROGRAM_MARGIN 30)

# kavor_add_test(NAME name SOURCES ... [LIBS ...] [DEPENDS target...] [ARGS ...])
# One test executable, one ctest entry (ARGS: extra arguments of that entry, a filter); ctest starts it through its
# runner and Wine. Its main is the shared one of testkit/.
function(kavor_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;DEPENDS;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testkit)
  kavor_use_pch(${T_NAME} TEST)
  kavor_test_code(${T_NAME})
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  kavor_add_test_run(NAME ${T_NAME} PROGRAM ${T_NAME} ARGS ${T_ARGS})
endfunction()

# kavor_add_test_run(NAME name PROGRAM target [ARGS ...]): a ctest entry that runs a test program, with extra
# arguments (a filter) when given. A hung test, a hang in any other phase and a program past its limit are named by
# the watchdog, which ends the program; the runner ends the ctest entry with the program.
function(kavor_add_test_run)
  cmake_parse_arguments(R "" "NAME;PROGRAM" "ARGS" ${ARGN})
  add_test(NAME ${R_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-test-program.sh ${R_NAME} ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:${R_PROGRAM}> --gtest_brief=1 ${R_ARGS})
  math(EXPR ctest_seconds "${KAVOR_TEST_PROGRAM_SECONDS} + ${KAVOR_TEST_PROGRAM_MARGIN}")
  set_tests_properties(${R_NAME} PROPERTIES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    ENVIRONMENT "KAVOR_TEST_PROGRAM_LIMIT=${KAVOR_TEST_PROGRAM_SECONDS}"
    TIMEOUT ${ctest_seconds})
endfunction()

# kavor_test_groups(prefix group...): the filters of a test program that runs as several ctest entries by suite.
# Each group's suites are in ${prefix}_${group}_suites (GoogleTest patterns joined by ':'). Sets
# ${prefix}_${group}_filter to the group's suites less those of every group before it, and ${prefix}_rest_filter to
# every test no group takes: the entries run each test of the program exactly once, whatever the patterns match.
function(kavor_test_groups prefix)
  set(taken "")
  foreach(group ${ARGN})
    set(suites "${${prefix}_${group}_suites}")
    if(taken)
      set(${prefix}_${group}_filter "${suites}-${taken}" PARENT_SCOPE)
      string(APPEND taken ":${suites}")
    else()
      set(${prefix}_${group}_filter "${suites}" PARENT_SCOPE)
      set(taken "${suites}")
    endif()
  endforeach()
  set(${prefix}_rest_filter "-${taken}" PARENT_SCOPE)
endfunction()

# The order in which ctest starts the entries of a run that has no times of an earlier one (a fresh tree; later
# runs order by the times measured): the entries that queue for something they share (a desk, a resource lock)
# first, then the long waits of the watchdog's tests, then the others in the order they were added. Started last,
# a queue or a long entry held the run at its end while the other cores were idle.
set(KAVOR_TEST_QUEUES_COST 100)
set(KAVOR_TEST_LONG_COST 50)

# The desks of a run, which ctest hands out from the list written here: the build's test file names it
# (CTEST_RESOURCE_SPEC_FILE), so a ctest started by hand in the tree hands them out too, and scripts/run-tests.sh
# starts as many desks as it lists.
set(KAVOR_TEST_DESKS 3)
set(desk_list "")
foreach(n RANGE 1 ${KAVOR_TEST_DESKS})
  if(desk_list)
    string(APPEND desk_list ", ")
  endif()
  string(APPEND desk_list "{\"id\": \"${n}\", \"slots\": 1}")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/kavor-desks.json
     "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"desks\": [${desk_list}]}]}\n")
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/kavor-desks.json)
unset(desk_list)

# kavor_test_takes_a_desk(name): the test program uses what a Wine session has only one of: the foreground window
# and the keyboard focus, the clipboard, the cursor's position, or registrations that every program of the prefix
# would see come and go. Beside the others in the one shared prefix and desktop, a program that shows a top-level
# window took the foreground and the focus from another, whose focus tests then saw a focus loss they did not make,
# and a program that removed a registration broke another's creation of that class. Such a program runs on a desk:
# a prefix of its own with its own wineserver, desktop and X display (scripts/wine-env.sh), one program per desk at
# a time, beside every other program. Such programs start first (KAVOR_TEST_QUEUES_COST): they queue for the
# few desks. Call it in the folder that adds the test.
function(kavor_test_takes_a_desk name)
  if(TEST ${name})
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS desks:1 COST ${KAVOR_TEST_QUEUES_COST})
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT KAVOR_TEST_TAKES_A_DESK=1)
  endif()
endfunction()

# kavor_add_benchmark(NAME name SOURCES ... [LIBS ...]): run by hand, never by ctest.
function(kavor_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
endfunction()

# kavor_widl(TARGET name IDL file [TLB])
# Compiles one IDL file with widl into a header, a GUID file and a proxy file (and a type library when
# TLB is given) under the build tree, and makes an object library `name` holding the GUIDs. Generated
# headers are found through the include directory the library exports.
find_program(KAVOR_WIDL widl REQUIRED)
# widl writes headers and type libraries for the flavour's pointer size (a type library's SYSKIND follows it).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KAVOR_WIDL_FLAGS -m64 --win64)
  set(KAVOR_WIDL_LIBDIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "folder of stdole2.tlb for widl")
else()
  set(KAVOR_WIDL_FLAGS -m32 --win32)
  # widl takes only names and GUIDs from the stdole2.tlb it imports: a 32-bit type library made with the 64-bit
  # stdole2.tlb is the same bytes (apart from widl's time stamp). Machines without 32-bit Wine have only that one.
  if(EXISTS /usr/lib/i386-linux-gnu/wine/i386-windows/stdole2.tlb)
    set(KAVOR_WIDL_LIBDIR /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH "folder of stdole2.tlb for widl")
  else()
    set(KAVOR_WIDL_LIBDIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "folder of stdole2.tlb for widl")
  endif()
endif()
function(kavor_widl)
  cmake_parse_arguments(W "TLB" "TARGET;IDL" "INCLUDES;DEPENDS" ${ARGN})
  get_filename_component(base ${W_IDL} NAME_WE)
  get_filename_component(idl_abs ${W_IDL} ABSOLUTE)
  set(out ${CMAKE_BINARY_DIR}/generated)
  file(MAKE_DIRECTORY ${out})
  set(incs -I${CMAKE_SOURCE_DIR}/idl -I${out})
  foreach(i ${W_INCLUDES})
    list(APPEND incs -I${i})
  endforeach()
  set(outputs ${out}/${base}.h ${out}/${base}_i.c)
  set(cmd ${KAVOR_WIDL} ${KAVOR_WIDL_FLAGS} ${incs} -h -o ${out}/${base}.h ${idl_abs}
      COMMAND ${KAVOR_WIDL} ${KAVOR_WIDL_FLAGS} ${incs} -u -o ${out}/${base}_i.c ${idl_abs})
  if(W_TLB)
    list(APPEND outputs ${out}/${base}.tlb)
    list(APPEND cmd COMMAND ${KAVOR_WIDL} ${KAVOR_WIDL_FLAGS} ${incs} -L ${KAVOR_WIDL_LIBDIR} -t -o ${out}/${base}.tlb ${idl_abs})
  endif()
  add_custom_command(OUTPUT ${outputs} COMMAND ${cmd}
    DEPENDS ${idl_abs} ${W_DEPENDS} COMMENT "widl ${base}.idl" VERBATIM)
  add_library(${W_TARGET} STATIC ${out}/${base}_i.c ${out}/${base}.h)
  target_include_directories(${W_TARGET} PUBLIC ${out})
  if(W_TLB)
    add_custom_target(${W_TARGET}_tlb ALL DEPENDS ${out}/${base}.tlb
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${out}/${base}.tlb ${CMAKE_BINARY_DIR}/bin/${base}.tlb)
    add_dependencies(${W_TARGET} ${W_TARGET}_tlb)
  endif()
endfunction()

# kavor_component(NAME lib [FOLDERS sub...] [LIBS ...] [TEST_LIBS ...] [TEST_ARGS ...])
# A folder of the product: every .cpp directly in the folder and in each of its subsystem FOLDERS goes into the
# static library `lib`; every .cpp in the tests/ of the folder and of each of its FOLDERS goes into the one test
# executable `lib_tests` (the folder's own tests/ also holds the support shared by them). Files join by being there.
# TEST_ARGS are extra arguments of its ctest entry (a filter, when other entries run the rest).
function(kavor_component)
  cmake_parse_arguments(C "" "NAME" "FOLDERS;LIBS;TEST_LIBS;TEST_ARGS" ${ARGN})
  set(src_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(test_globs ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(f ${C_FOLDERS})
    list(APPEND src_globs ${CMAKE_CURRENT_SOURCE_DIR}/${f}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${f}/*.c)
    list(APPEND test_globs ${CMAKE_CURRENT_SOURCE_DIR}/${f}/tests/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${src_globs})
  if(srcs)
    add_library(${C_NAME} STATIC ${srcs})
    kavor_use_pch(${C_NAME})
    set(scope PUBLIC)
  else()
    add_library(${C_NAME} INTERFACE)
    set(scope INTERFACE)
  endif()
  # Includes name their file from the top of the tree ("dtm/core/DTMBase.h").
  target_include_directories(${C_NAME} ${scope} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${C_NAME} ${scope} ${C_LIBS})
  file(GLOB tests CONFIGURE_DEPENDS ${test_globs})
  if(tests)
    kavor_add_test(NAME ${C_NAME}_tests SOURCES ${tests} LIBS ${C_NAME} ${C_TEST_LIBS} ARGS ${C_TEST_ARGS})
    target_include_directories(${C_NAME}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
endfunction()
