# What every build of the plug-in tells the framework: the features it leaves
# out and the identity hosts know it by (plugin/Identity.cmake). The JUCE 7
# build and the JUCE 8 build through the framework's CMake API pass the
# identity to juce_add_plugin; the JUCE 8 build by hand on Linux turns it into
# the JucePlugin_* definitions that call would write.
include(${PROJECT_SOURCE_DIR}/plugin/Identity.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PageFiles.cmake)

set(BREZZO_FRAMEWORK_OPTIONS
  JUCE_USE_CURL=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0)

# brezzo_configure_plugin(target WEB_BROWSER 0|1 [DEFINITIONS ...])
# The framework options on `target` and everything compiled with it; the
# framework's own web view only where the build's editor uses it.
function(brezzo_configure_plugin target)
  cmake_parse_arguments(arg "" "WEB_BROWSER" "DEFINITIONS" ${ARGN})
  if(NOT arg_WEB_BROWSER MATCHES "^[01]$")
    message(FATAL_ERROR "brezzo_configure_plugin: WEB_BROWSER 0 or 1")
  endif()
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_compile_definitions(${target} ${scope}
    JUCE_WEB_BROWSER=${arg_WEB_BROWSER} ${BREZZO_FRAMEWORK_OPTIONS} ${arg_DEFINITIONS})
endfunction()

# The identity's fields as BREZZO_ID_<KEYWORD> (BREZZO_ID_PRODUCT_NAME, ...).
cmake_parse_arguments(BREZZO_ID ""
  "PRODUCT_NAME;COMPANY_NAME;COMPANY_WEBSITE;COMPANY_EMAIL;BUNDLE_ID;PLUGIN_MANUFACTURER_CODE;PLUGIN_CODE;AU_EXPORT_PREFIX;AU_MAIN_TYPE;IS_SYNTH;NEEDS_MIDI_INPUT;NEEDS_MIDI_OUTPUT;IS_MIDI_EFFECT;EDITOR_WANTS_KEYBOARD_FOCUS;COPY_PLUGIN_AFTER_BUILD"
  "VST3_CATEGORIES" ${BREZZO_PLUGIN_IDENTITY})

# brezzo_plugin_identity_definitions(<out-var>)
# The identity as the JucePlugin_* definitions, in the forms juce_add_plugin
# gives them (four-letter codes as integers, flags as 0 or 1).
function(brezzo_plugin_identity_definitions out)
  foreach(code PLUGIN_MANUFACTURER_CODE PLUGIN_CODE)
    string(LENGTH "${BREZZO_ID_${code}}" n)
    if(NOT n EQUAL 4)
      message(FATAL_ERROR "plugin/Identity.cmake: ${code} must be four characters")
    endif()
    string(HEX "${BREZZO_ID_${code}}" hex_${code})
  endforeach()
  foreach(flag IS_SYNTH NEEDS_MIDI_INPUT NEEDS_MIDI_OUTPUT IS_MIDI_EFFECT EDITOR_WANTS_KEYBOARD_FOCUS)
    if(BREZZO_ID_${flag})
      set(bit_${flag} 1)
    else()
      set(bit_${flag} 0)
    endif()
  endforeach()
  list(JOIN BREZZO_ID_VST3_CATEGORIES "|" categories)
  set(${out}
    JucePlugin_Name="${BREZZO_ID_PRODUCT_NAME}"
    JucePlugin_Desc="${BREZZO_ID_PRODUCT_NAME}"
    JucePlugin_Manufacturer="${BREZZO_ID_COMPANY_NAME}"
    JucePlugin_ManufacturerWebsite="${BREZZO_ID_COMPANY_WEBSITE}"
    JucePlugin_ManufacturerEmail="${BREZZO_ID_COMPANY_EMAIL}"
    JucePlugin_ManufacturerCode=0x${hex_PLUGIN_MANUFACTURER_CODE}
    JucePlugin_PluginCode=0x${hex_PLUGIN_CODE}
    JucePlugin_IsSynth=${bit_IS_SYNTH}
    JucePlugin_WantsMidiInput=${bit_NEEDS_MIDI_INPUT}
    JucePlugin_ProducesMidiOutput=${bit_NEEDS_MIDI_OUTPUT}
    JucePlugin_IsMidiEffect=${bit_IS_MIDI_EFFECT}
    JucePlugin_EditorRequiresKeyboardFocus=${bit_EDITOR_WANTS_KEYBOARD_FOCUS}
    JucePlugin_Vst3Category="${categories}"
    JucePlugin_CFBundleIdentifier=${BREZZO_ID_BUNDLE_ID}
    PARENT_SCOPE)
endfunction()
