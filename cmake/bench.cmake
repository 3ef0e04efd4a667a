# vexlo_add_bench(NAME SOURCES... [LIBS libs...] [HELPERS programs...]): one benchmark
# program, with the warnings and sanitizers of every target of ours and bench/'s shared
# headers (bench_stats.h, log_fill.h). Each helper program is built before it and its path
# reaches it as the definition named below (vexlo_add_helper_paths, as for the tests).
set(vexlo_bench_helper_runner_child VEXLO_RUNNER_CHILD)
set(vexlo_bench_helper_vexlo_tool VEXLO_TOOL_EXE)
set(vexlo_bench_helper_bare_window VEXLO_BARE_EXE)
set(vexlo_bench_helper_frame_counter VEXLO_FRAME_COUNTER)

function(vexlo_add_bench name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS;HELPERS" ${ARGN})
  add_executable(${name} ${arg_SOURCES} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  vexlo_add_helper_paths(${name} vexlo_bench_helper ${arg_HELPERS})
  vexlo_add_common(${name})
endfunction()
