# floor0, built for the benchmark and for the test that checks its plans
# against descbuild's own calls; included wherever either is configured.
if(NOT TARGET floor0)
  enable_language(C)
  add_executable(floor0 ${CMAKE_CURRENT_LIST_DIR}/floor0.c)
  # In bench/ of the build, where the benchmark looks for it, whichever
  # folder configured it first.
  set_target_properties(floor0 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
