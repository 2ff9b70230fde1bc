# Start-up path: option scan and usage text, window and rendering context,
# failure report and teardown, message loop and window procedure. The Win32
# calls of the start-up path and drawFrame are wrapped at link time so that
# the tests can log them and make them fail.
set(startup_wrapped_calls
  GetModuleHandleA LoadIconA LoadCursorA GetStockObject RegisterClassExA CreateWindowExA GetDC
  ChoosePixelFormat SetPixelFormat wglCreateContext wglMakeCurrent glGetString GetLastError
  FormatMessageA wglDeleteContext ReleaseDC DestroyWindow GetMessageA DispatchMessageA
  DefWindowProcA PostQuitMessage _Z9drawFrameiRK11FrameTarget)
set(startup_wrap_options)
foreach(call IN LISTS startup_wrapped_calls)
  list(APPEND startup_wrap_options "-Wl,--wrap=${call}")
endforeach()

# An object library, so the wrappers sit in the executable itself and
# resolve the wrapped references of the static libraries linked after them.
add_library(startup_support OBJECT ${CMAKE_CURRENT_LIST_DIR}/startup_support.cpp)
target_link_libraries(startup_support PUBLIC orbitarium_core GTest::gtest)

foreach(name startup_options_test startup_window_test startup_loop_test)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE startup_support orbitarium_core GTest::gtest_main)
  target_link_options(${name} PRIVATE ${startup_wrap_options})
  target_compile_definitions(${name} PRIVATE ORBITARIUM_TEST_VERSION="${PROJECT_VERSION}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120 LABELS unit)
endforeach()
