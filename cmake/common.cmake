# ccache for every build, from the scripts, the presets or by hand, unless the configure
# names a launcher of its own.
find_program(VEXLO_CCACHE ccache)
foreach(lang C CXX)
  if(VEXLO_CCACHE AND NOT DEFINED CMAKE_${lang}_COMPILER_LAUNCHER)
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${VEXLO_CCACHE})
  endif()
endforeach()

# vexlo_add_common(target): the warnings, sanitizers and Windows header settings every
# target of ours gets.
function(vexlo_add_common target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(VEXLO_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
  # windows.h without the rarely used parts, and without its min and max macros.
  if(WIN32)
    target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
  endif()
  vexlo_add_sanitizers(${target})
  # clang-tidy as each of the program's own sources compiles (scripts/tidy runs the same
  # checks over a whole build at once); tests, benchmarks and the toolkit are left out.
  get_target_property(target_dir ${target} SOURCE_DIR)
  if(VEXLO_CLANG_TIDY AND target_dir MATCHES "^${CMAKE_SOURCE_DIR}/src(/|$)")
    find_program(VEXLO_CLANG_TIDY_EXE NAMES clang-tidy REQUIRED)
    set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY
                          "${VEXLO_CLANG_TIDY_EXE};--quiet;--header-filter=^${CMAKE_SOURCE_DIR}/src/")
  endif()
endfunction()

# Sanitizers go on every target of the build, third-party ones included, so that the
# instrumented and uninstrumented code never mix (TSan needs that).
function(vexlo_add_sanitizers target)
  if(VEXLO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${VEXLO_SANITIZE} -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
    target_link_options(${target} PUBLIC -fsanitize=${VEXLO_SANITIZE})
  endif()
endfunction()

# vexlo_add_helper_paths(target map helpers...): each helper program is built before
# `target`, and its path reaches it as the compile definition that the variable
# ${map}_<helper as a C identifier> names (vexlo_add_test's and vexlo_add_bench's helpers).
function(vexlo_add_helper_paths target map)
  foreach(helper ${ARGN})
    string(MAKE_C_IDENTIFIER "${helper}" key)
    if(NOT DEFINED ${map}_${key})
      message(FATAL_ERROR "${target}: ${helper} is no helper program (no ${map}_${key})")
    endif()
    target_compile_definitions(${target} PRIVATE ${${map}_${key}}="$<TARGET_FILE:${helper}>")
    add_dependencies(${target} ${helper})
  endforeach()
endfunction()
