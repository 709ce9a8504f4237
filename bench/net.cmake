# The network benchmarks: the download worker's walk of a long document and the search
# worker's many-page search against the sample service, each beside curl (bench/net.sh).
# The harness plays a probe service in-process, so it needs the sample service's pages.
if(TARGET sample_site)
  add_executable(net_bench NetBench.cpp)
  target_link_libraries(net_bench PRIVATE download search rules web platform sample_site Qt6::Core)
else()
  message(STATUS "net_bench is left out: it needs the sample service (PAGELIFT_BUILD_TOOLS or PAGELIFT_BUILD_TESTS)")
endif()
