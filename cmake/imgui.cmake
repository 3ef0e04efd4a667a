# Dear ImGui, compiled from the distribution's source package as a static target.
set(IMGUI_DIR "${VEXLO_SOURCE_CACHE}/imgui")
if(NOT EXISTS "${IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui sources not found in ${IMGUI_DIR}: run scripts/bootstrap")
endif()
find_package(Freetype REQUIRED)

add_library(imgui STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp ${IMGUI_DIR}/misc/freetype/imgui_freetype.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/ui/item_hooks.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/misc/freetype
                                              ${CMAKE_CURRENT_SOURCE_DIR}/cmake)
target_include_directories(imgui PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(imgui PUBLIC IMGUI_USER_CONFIG="vexlo_imconfig.h")
target_link_libraries(imgui PUBLIC Freetype::Freetype)
target_compile_features(imgui PUBLIC cxx_std_20)
vexlo_add_sanitizers(imgui)
# Third-party code: its warnings are not ours to fix (MinGW's GCC finds a few in imgui.cpp).
target_compile_options(imgui PRIVATE -w)

# The window backends: only the entry and the window smoke tests link these.
add_library(imgui_backends STATIC
  ${IMGUI_DIR}/backends/imgui_impl_glfw.cpp ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
# The renderers tried after OpenGL 3 fails (Linux) or before it (Windows).
if(WIN32)
  target_sources(imgui_backends PRIVATE ${IMGUI_DIR}/backends/imgui_impl_dx11.cpp)
else()
  target_sources(imgui_backends PRIVATE ${IMGUI_DIR}/backends/imgui_impl_opengl2.cpp)
endif()
target_include_directories(imgui_backends SYSTEM PUBLIC ${IMGUI_DIR}/backends)
if(NOT TARGET glfw)
  find_package(glfw3 3.3 REQUIRED)
endif()
find_package(OpenGL REQUIRED)
target_link_libraries(imgui_backends PUBLIC imgui glfw OpenGL::GL)
vexlo_add_sanitizers(imgui_backends)
if(VEXLO_SANITIZE MATCHES "undefined")
  # The bundled GL loader declares its table one entry short of the 54 it fills; the
  # last store still lands inside the union that holds the table.
  target_compile_options(imgui_backends PRIVATE -fno-sanitize=bounds)
endif()
