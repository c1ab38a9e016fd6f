# tuner_add_tests(NAME sources... LIBS libs... [ENVIRONMENT ...] [LABELS ...] [RESOURCE_LOCK name]):
# one GoogleTest executable registered with CTest; tests holding the same lock run one at a time.
function(tuner_add_tests name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # Test discovery cannot pass a list-valued ENVIRONMENT property through (it splits it), so the
  # variables are set by running each test, and the discovery, under env(1).
  if(T_ENVIRONMENT)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR /usr/bin/env ${T_ENVIRONMENT})
  endif()
  set(props "")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tuner_add_library(NAME [DEPS libs...]): the library of one subsystem folder, made of every
# .cpp file in it. Until a folder has sources it is an interface target, so dependents link.
function(tuner_add_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# tuner_add_test_folder(NAME LIBS libs... [ENVIRONMENT ...] [LABELS ...] [EXCLUDE regex]): the
# test executable of one tests/<folder>, made of every .cpp file in it but those whose path
# matches EXCLUDE; nothing until the folder has tests.
function(tuner_add_test_folder name)
  cmake_parse_arguments(T "" "EXCLUDE" "LIBS;ENVIRONMENT;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(T_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${T_EXCLUDE}")
  endif()
  if(sources)
    tuner_add_tests(${name} SOURCES ${sources} LIBS ${T_LIBS} ENVIRONMENT ${T_ENVIRONMENT}
                    LABELS ${T_LABELS})
  endif()
endfunction()
