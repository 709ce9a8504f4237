# Load, memory and start-up benchmarks (bench/load.sh runs them and prints the table).
# They need the sample service (tools/sample-service), which the tools build makes.
if(NOT TARGET sample_site)
  message(STATUS "load benchmarks: skipped (they need PAGELIFT_BUILD_TOOLS=ON for the sample service)")
  return()
endif()

# Many downloads at once and one long document: user-interface stalls and peak memory.
add_executable(load_bench LoadBench.cpp)
target_link_libraries(load_bench PRIVATE shell_lib sample_site Qt6::Widgets)

# Start-up to the first painted window of the program itself (shell/Pagelift), of an empty Qt
# window and of an empty window with one label of Chinese text in the program's Song face (the
# reference of the mark), each timed from its exec by startup_bench. The probe is preloaded
# into all of them; none of them knows of it.
add_library(startup_paint_probe SHARED StartupPaintProbe.cpp)
target_link_libraries(startup_paint_probe PRIVATE Qt6::Widgets)
add_executable(startup_empty_window StartupEmptyWindow.cpp)
target_link_libraries(startup_empty_window PRIVATE Qt6::Widgets)
add_executable(startup_chinese_label StartupChineseLabel.cpp ${PROJECT_SOURCE_DIR}/platform/Fonts.cpp)
target_link_libraries(startup_chinese_label PRIVATE Qt6::Widgets)
add_executable(startup_bench StartupBench.cpp)
target_link_libraries(startup_bench PRIVATE Qt6::Core)
add_dependencies(startup_bench startup_paint_probe startup_empty_window startup_chinese_label Pagelift)

# The completion sound on the first chime: how soon after the notice it starts.
add_executable(startup_chime_bench StartupChimeBench.cpp)
target_link_libraries(startup_chime_bench PRIVATE download_view platform_desktop platform_view Qt6::Widgets)
# Its first chime finds the module beside it, as a portable program does.
pagelift_chime_beside(startup_chime_bench)
