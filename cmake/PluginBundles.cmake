# What the plug-in's bundles export, the LV2 bundle's TTL, and where
# `cmake --install` puts the bundles and programs.
include(${CMAKE_CURRENT_LIST_DIR}/Exports.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Lv2Ttl.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Install.cmake)
