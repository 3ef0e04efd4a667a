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
