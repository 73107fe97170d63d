# The WebKitGTK helper executable `brezzo-webview`, linked against the
# imported target `webkit_target` (GTK 3 and WebKitGTK 4.1). The JUCE 7 and
# JUCE 8 builds both make it here.
function(brezzo_add_webview_helper webkit_target)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  # The script it injects into the page lives in its own file, compiled in.
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/BackendScriptText.cpp
    COMMAND ${CMAKE_COMMAND} -DINPUT=${dir}/BackendScript.js -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/BackendScriptText.cpp
            -DNAME=backendScriptText -P ${dir}/EmbedText.cmake
    DEPENDS ${dir}/BackendScript.js ${dir}/EmbedText.cmake
    VERBATIM)
  add_executable(brezzo-webview
    ${dir}/Main.cpp
    ${dir}/EditorLink.cpp
    ${dir}/PageChannels.cpp
    ${dir}/SchemeResources.cpp
    ${dir}/PageView.cpp
    ${dir}/BackendScript.cpp
    ${dir}/ChildProcesses.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/BackendScriptText.cpp
    ${dir}/../Frame.cpp)
  target_link_libraries(brezzo-webview PRIVATE ${webkit_target} brezzo_warnings)
endfunction()
