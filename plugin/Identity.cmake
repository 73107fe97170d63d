# The plug-in's identity as hosts see it, the same in every build.
set(BREZZO_PLUGIN_IDENTITY
  PRODUCT_NAME "Brezzo"
  COMPANY_NAME "Miravelle"
  COMPANY_WEBSITE "https://miravelle.example"
  # An IRI: the LV2 data writes it as the maintainer's mailbox as it stands.
  COMPANY_EMAIL "mailto:plugins@miravelle.example"
  BUNDLE_ID "example.miravelle.brezzo"
  PLUGIN_MANUFACTURER_CODE Mrvl
  PLUGIN_CODE Brzo
  AU_EXPORT_PREFIX BrezzoAU
  AU_MAIN_TYPE kAudioUnitType_MusicDevice
  VST3_CATEGORIES Instrument Synth
  IS_SYNTH TRUE
  NEEDS_MIDI_INPUT TRUE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS TRUE
  COPY_PLUGIN_AFTER_BUILD FALSE)
