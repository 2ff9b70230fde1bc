# The program's parts on a GL context: one executable per tests/unit/*.cpp
# but the start-up ones (startup.cmake), each on a real Mesa context of the
# off-screen driver. Every executable is linked with the seams of
# scene_support/seams.cpp, which pass through to the real calls unless a
# test injects a failure or a clock.
set(scene_wrapped_calls
  gluNewQuadric wglUseFontBitmapsA FormatMessageA
  QueryPerformanceFrequency QueryPerformanceCounter GetTickCount SwapBuffers glFinish glReadPixels
  glGetError wglGetProcAddress glGetString glEnable glTranslatef glCallLists
  # takePresentations(PresentationEvent*, int), a C++ name
  _Z17takePresentationsP17PresentationEventi)

add_library(scene_test_support OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/scene_support/seams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_support/gl_window.cpp)
target_include_directories(scene_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(scene_test_support PUBLIC orbitarium_core GTest::gtest)

file(GLOB scene_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER scene_test_sources EXCLUDE REGEX "/startup_[^/]*$")
foreach(source ${scene_test_sources})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE scene_test_support GTest::gtest_main)
  foreach(call ${scene_wrapped_calls})
    target_link_options(${name} PRIVATE -Wl,--wrap=${call})
  endforeach()
  # An empty DISPLAY and no WAYLAND_DISPLAY select the off-screen driver.
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "DISPLAY=" ENVIRONMENT_MODIFICATION "WAYLAND_DISPLAY=unset:"
               TIMEOUT 120 LABELS unit)
endforeach()
