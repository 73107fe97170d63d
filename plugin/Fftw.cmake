# The room's convolution on FFTW (single precision) instead of the framework's
# own FFT: only the DSP module's source is built with the switch. FFTW's
# threads library makes its planner safe against other users in the process.
# Off: the framework runs FFTW's in-place real transforms, and FFTW allocates a
# work buffer in every one of those for sizes from 256 up, on the audio thread
# (README, "Benchmarks").
option(BREZZO_FFTW "Run the room's convolution on FFTW (allocates on the audio thread)" OFF)
if(BREZZO_FFTW)
  pkg_check_modules(BREZZO_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
  find_library(BREZZO_FFTW_THREADS fftw3f_threads REQUIRED)
  get_target_property(_brezzo_dsp_sources juce::juce_dsp INTERFACE_SOURCES)
  list(FILTER _brezzo_dsp_sources INCLUDE REGEX "juce_dsp\\.cpp$")
  set_source_files_properties(${_brezzo_dsp_sources} PROPERTIES COMPILE_DEFINITIONS JUCE_DSP_USE_STATIC_FFTW=1)
  set_source_files_properties(FftwPlanner.cpp PROPERTIES COMPILE_DEFINITIONS BREZZO_FFTW=1)
  target_link_libraries(Brezzo PUBLIC ${BREZZO_FFTW_THREADS} PkgConfig::BREZZO_FFTW3F)
endif()
