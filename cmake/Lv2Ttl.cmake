# The LV2 bundle's TTL, mended after the framework's generator writes it
# (tools/lv2ttl says what and why). POST_BUILD steps run in the order they
# were added, so this one follows the generator.
set(BREZZO_LICENSE_IRI "https://spdx.org/licenses/GPL-3.0-or-later" CACHE INTERNAL "")
if(TARGET Brezzo_LV2)
  add_executable(brezzo-lv2-ttl ${PROJECT_SOURCE_DIR}/tools/lv2ttl/Main.cpp)
  target_link_libraries(brezzo-lv2-ttl PRIVATE brezzo_warnings)
  add_dependencies(Brezzo_LV2 brezzo-lv2-ttl)
  add_custom_command(TARGET Brezzo_LV2 POST_BUILD
    COMMAND brezzo-lv2-ttl "$<TARGET_FILE_DIR:Brezzo_LV2>" "${BREZZO_LICENSE_IRI}"
    VERBATIM)
endif()
