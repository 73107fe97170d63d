# Each plug-in binary exports its format's entry points and nothing else: two
# plug-ins in one host process that both export the same C++ names can bind
# to each other's code. Hidden visibility on every library linked in keeps the
# compiler from exporting, a version script per binary keeps the linker from it
# (template instances of the standard library, the framework's weak symbols).

# The entry points each format's loader looks up, and what a framework-8 web
# view's helper calls back (allowed, so that such a build keeps it). Cached
# for the tests that check them (tests/bundles).
set(BREZZO_EXPORTS_VST3 GetPluginFactory ModuleEntry ModuleExit CACHE INTERNAL "")
set(BREZZO_EXPORTS_LV2 lv2_descriptor lv2ui_descriptor CACHE INTERNAL "")
set(BREZZO_EXPORTS_OPTIONAL juce_gtkWebkitMain CACHE INTERNAL "")

foreach(lib brezzo_engine brezzo_output brezzo_tuning brezzo_tuning_table BrezzoWebData)
  if(TARGET ${lib})
    set_target_properties(${lib} PROPERTIES
      C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endforeach()

foreach(fmt VST3 LV2)
  if(TARGET Brezzo_${fmt})
    set(map "${CMAKE_CURRENT_BINARY_DIR}/Brezzo_${fmt}.exports")
    list(JOIN BREZZO_EXPORTS_${fmt} ";\n    " names)
    list(JOIN BREZZO_EXPORTS_OPTIONAL ";\n    " optional)
    file(CONFIGURE OUTPUT "${map}" CONTENT "{\n  global:\n    ${names};\n    ${optional};\n  local:\n    *;\n};\n")
    target_link_options(Brezzo_${fmt} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET Brezzo_${fmt} APPEND PROPERTY LINK_DEPENDS "${map}")
  endif()
endforeach()
