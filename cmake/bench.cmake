# vexlo_add_bench(NAME SOURCES... [LIBS libs...] [HELPERS programs...]): one benchmark
# program, with the warnings and sanitizers of every target of ours and bench/'s shared
# headers (bench_stats.h, log_fill.h). Each helper program is built before it and its path
# reaches it as the definition named below, as vexlo_add_test gives a test its helpers.
set(vexlo_bench_helper_runner_child VEXLO_RUNNER_CHILD)
set(vexlo_bench_helper_vexlo_tool VEXLO_TOOL_EXE)
set(vexlo_bench_helper_bare_window VEXLO_BARE_EXE)
set(vexlo_bench_helper_frame_counter VEXLO_FRAME_COUNTER)

function(vexlo_add_bench name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS;HELPERS" ${ARGN})
  add_executable(${name} ${arg_SOURCES} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  foreach(helper ${arg_HELPERS})
    string(MAKE_C_IDENTIFIER "${helper}" key)
    if(NOT DEFINED vexlo_bench_helper_${key})
      message(FATAL_ERROR "vexlo_add_bench(${name}): ${helper} is no helper program")
    endif()
    target_compile_definitions(${name} PRIVATE ${vexlo_bench_helper_${key}}="$<TARGET_FILE:${helper}>")
    add_dependencies(${name} ${helper})
  endforeach()
  vexlo_add_common(${name})
endfunction()
