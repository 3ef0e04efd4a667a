# The Linux program as an archive ships it: GLFW compiled in from the glfw3 source package
# (Debian has no static libglfw3), the C++ runtime and libgcc linked statically, so that
# it asks of the system only libc, libm, GL, the X11 libraries, fontconfig and FreeType.
# GTK is still opened with dlopen at the first dialog.

set(_glfw_dir "${VEXLO_SOURCE_CACHE}/glfw")
if(NOT EXISTS "${_glfw_dir}/CMakeLists.txt")
  message(FATAL_ERROR "GLFW sources not found in ${_glfw_dir}: run scripts/bootstrap")
endif()
set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
set(GLFW_USE_WAYLAND OFF CACHE BOOL "" FORCE)
add_subdirectory("${_glfw_dir}" "${CMAKE_BINARY_DIR}/third_party/glfw" EXCLUDE_FROM_ALL SYSTEM)
# Third-party code builds with its own flags; our warnings and -Werror stay on our targets.
target_compile_options(glfw PRIVATE -w)
vexlo_add_sanitizers(glfw)
unset(_glfw_dir)

# libGL.so.1 is on every system with GL, with or without GLVND (whose libOpenGL.so.0 is not).
set(OpenGL_GL_PREFERENCE LEGACY)
