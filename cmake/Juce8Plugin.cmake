# macOS and Windows with JUCE 8: the framework's own CMake API builds the
# formats (AU, VST3 and Standalone on macOS; VST3 and Standalone on Windows),
# with the editor on the framework's web view. BREZZO_JUCE8_DIR is a JUCE 8
# source tree (its top folder has CMakeLists.txt) or an installed JUCE 8
# (its lib/cmake/JUCE-8.x folder is found through CMAKE_PREFIX_PATH).

if(EXISTS "${BREZZO_JUCE8_DIR}/CMakeLists.txt")
  add_subdirectory(${BREZZO_JUCE8_DIR} ${CMAKE_BINARY_DIR}/JUCE EXCLUDE_FROM_ALL)
else()
  find_package(JUCE 8 CONFIG REQUIRED)
endif()

if(APPLE)
  set(formats AU VST3 Standalone)
else()
  set(formats VST3 Standalone)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/PluginConfig.cmake)
juce_add_plugin(Brezzo
  ${BREZZO_PLUGIN_IDENTITY}
  NEEDS_WEB_BROWSER TRUE
  NEEDS_WEBVIEW2 TRUE
  FORMATS ${formats})

set(plugin_dir ${PROJECT_SOURCE_DIR}/plugin)
include(${plugin_dir}/Sources.cmake)
set(plugin_sources ${BREZZO_PLUGIN_CORE_SOURCES} ${plugin_dir}/webview/FrameworkWebView.cpp)
target_sources(Brezzo PRIVATE ${plugin_sources})
target_include_directories(Brezzo PUBLIC ${plugin_dir})
brezzo_configure_plugin(Brezzo WEB_BROWSER 1
  DEFINITIONS JUCE_USE_WIN_WEBVIEW2_WITH_STATIC_LINKING=1)

juce_add_binary_data(BrezzoWebData SOURCES ${BREZZO_WEB_FILES})
juce_generate_juce_header(Brezzo)

target_link_libraries(Brezzo
  PRIVATE
    BrezzoWebData
    juce::juce_audio_utils
    juce::juce_dsp
  PUBLIC
    brezzo_engine
    brezzo_output
    juce::juce_recommended_config_flags)
if(NOT MSVC)
  set_source_files_properties(${plugin_sources} PROPERTIES COMPILE_OPTIONS "${BREZZO_WARNING_OPTIONS}")
endif()

# The JUCE 7 plug-in's targets and tests are not part of this build.
set(BREZZO_PLUGIN OFF)
