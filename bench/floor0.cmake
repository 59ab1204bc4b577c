# floor0, built for the benchmark and for the test that checks its plans
# against descbuild's own calls; included wherever either is configured.
if(NOT TARGET floor0)
  enable_language(C)
  add_executable(floor0 ${CMAKE_CURRENT_LIST_DIR}/floor0.c)
endif()
