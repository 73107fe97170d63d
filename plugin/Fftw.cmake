# The room's convolution on FFTW (single precision) instead of the framework's
# own FFT: only the DSP module's source is built with the switch, with its FFTW
# calls renamed to FftwTransforms.cpp, which runs every transform out of place
# (FFTW's in-place inverse real transform allocates on each run). FFTW's threads
# library makes its planner safe against other users in the process.
option(BREZZO_FFTW "Run the room's convolution on FFTW" ON)
if(BREZZO_FFTW)
  pkg_check_modules(BREZZO_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
  find_library(BREZZO_FFTW_THREADS fftw3f_threads REQUIRED)
  get_target_property(_brezzo_dsp_sources juce::juce_dsp INTERFACE_SOURCES)
  list(FILTER _brezzo_dsp_sources INCLUDE REGEX "juce_dsp\\.cpp$")
  set_source_files_properties(${_brezzo_dsp_sources} PROPERTIES COMPILE_DEFINITIONS
    "JUCE_DSP_USE_STATIC_FFTW=1;fftwf_plan_dft_1d=brezzoFftwPlanComplex;fftwf_plan_dft_r2c_1d=brezzoFftwPlanRealToComplex;fftwf_plan_dft_c2r_1d=brezzoFftwPlanComplexToReal;fftwf_destroy_plan=brezzoFftwDestroy;fftwf_execute_dft=brezzoFftwRun;fftwf_execute_dft_r2c=brezzoFftwRun;fftwf_execute_dft_c2r=brezzoFftwRun")
  set_source_files_properties(FftwPlanner.cpp PROPERTIES COMPILE_DEFINITIONS BREZZO_FFTW=1)
  target_sources(Brezzo PRIVATE FftwTransforms.cpp)
  # The framework calls these through pointers typed for its own view of
  # FFTW's functions (the same ABI, other C++ types); FFTW's own functions
  # carry no type for clang's function check to compare, these would.
  if(BREZZO_ASAN AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set_source_files_properties(FftwTransforms.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)
  endif()
  target_link_libraries(Brezzo PUBLIC ${BREZZO_FFTW_THREADS} PkgConfig::BREZZO_FFTW3F)
endif()
