# The plug-in's own sources that every build compiles, whatever the framework
# version; each build adds the editor's web-view back end it uses.
set(BREZZO_PLUGIN_CORE_SOURCES
  PluginProcessor.cpp FiniteParameter.cpp NumberText.cpp StateMarkup.cpp
  Room.cpp RoomBuild.cpp RoomLoaderMark.cpp RoomResponse.cpp RoomIdle.cpp FftwPlanner.cpp
  PluginEditor.cpp webview/PageJson.cpp
  ParameterLayout.cpp SavedState.cpp EditorEvents.cpp TuningState.cpp)
list(TRANSFORM BREZZO_PLUGIN_CORE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
