# The baseline of the room's benchmarks: the same convolution on the
# framework's own FFT, in a program with its own build of the DSP module
# (without FFTW). brezzo-bench-plugin runs it within its run for the ratios.
juce_add_console_app(brezzo-bench-juce-fft PRODUCT_NAME "brezzo-bench-juce-fft")
target_sources(brezzo-bench-juce-fft PRIVATE ConvolutionBaseline.cpp ${PROJECT_SOURCE_DIR}/plugin/RoomBuild.cpp ${PROJECT_SOURCE_DIR}/plugin/RoomResponse.cpp)
target_include_directories(brezzo-bench-juce-fft PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/baseline ${PROJECT_SOURCE_DIR}/plugin)
target_compile_definitions(brezzo-bench-juce-fft PRIVATE
  JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0 JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_DISPLAY_SPLASH_SCREEN=0)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BREZZO_BENCH_ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(brezzo-bench-juce-fft PRIVATE
  juce::juce_dsp juce::juce_recommended_config_flags PkgConfig::BREZZO_BENCH_ZLIB benchmark::benchmark)
set_target_properties(brezzo-bench-juce-fft PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_compile_definitions(brezzo-bench-plugin PRIVATE
  BREZZO_FFTW=1 BREZZO_BENCH_BASELINE="$<TARGET_FILE:brezzo-bench-juce-fft>")
add_dependencies(brezzo-bench-plugin brezzo-bench-juce-fft)
