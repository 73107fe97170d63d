# `cmake --install`: the plug-in bundles where hosts look for them under a
# prefix (PREFIX/lib/vst3, PREFIX/lib/lv2), the Standalone and the renderer in
# PREFIX/bin. The editor's helper goes where the code holding the editor
# looks for it: inside each bundle (copied with it), and next to the Standalone.
# scripts/install puts the same files in the per-user folders.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(fmt VST3 LV2)
    if(TARGET Brezzo_${fmt})
      string(TOLOWER "${fmt}" dir)
      # The bundle folder as built (binary, helper, TTL), with its modes.
      get_target_property(artefact Brezzo_${fmt} JUCE_PLUGIN_ARTEFACT_FILE)
      if(fmt STREQUAL "LV2")
        set(artefact "$<TARGET_FILE_DIR:Brezzo_LV2>")
      endif()
      install(DIRECTORY "${artefact}" DESTINATION "lib/${dir}" USE_SOURCE_PERMISSIONS)
    endif()
  endforeach()
  if(TARGET Brezzo_Standalone)
    install(PROGRAMS "$<TARGET_FILE:Brezzo_Standalone>" "$<TARGET_FILE:brezzo-webview>" DESTINATION bin)
  endif()
  # Defined after this file is read, hence by its file rather than as a target.
  install(PROGRAMS "$<TARGET_FILE:brezzo-render>" DESTINATION bin)
endif()
