# The browser build: the engine, the room's response and the output stage
# compiled to one stand-alone WebAssembly module, brezzo.wasm (no JavaScript
# glue; web/browser/ loads it). Configured with emcmake (scripts/web does):
#   emcmake cmake -S . -B build-wasm -G Ninja && cmake --build build-wasm
# Each group of sources is its own list, so a group can move without the others.
set(BREZZO_WASM_ENTRY_SOURCES
  ${PROJECT_SOURCE_DIR}/web/wasm/Entry.cpp)
set(BREZZO_WASM_ROOM_SOURCES
  ${PROJECT_SOURCE_DIR}/plugin/RoomResponse.cpp)

# Only the module is built; the engine's and the output chain's library
# targets are for native links.
set_target_properties(brezzo_engine brezzo_output PROPERTIES EXCLUDE_FROM_ALL ON)

add_executable(brezzo-wasm
  ${BREZZO_WASM_ENTRY_SOURCES} ${BREZZO_OUTPUT_SOURCES} ${BREZZO_WASM_ROOM_SOURCES}
  ${BREZZO_ENGINE_SOURCES} ${BREZZO_TUNING_TABLE_SOURCES})
target_include_directories(brezzo-wasm PRIVATE
  ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR}/tuning ${PROJECT_SOURCE_DIR}/output ${PROJECT_SOURCE_DIR}/plugin
  ${PROJECT_SOURCE_DIR}/web/wasm)
# -O3 at the link too: the module is optimised as a whole there. Assertions
# stay on, as in every build before this one (no NDEBUG).
target_compile_options(brezzo-wasm PRIVATE -O3 -fno-exceptions)
target_link_options(brezzo-wasm PRIVATE
  -O3 -sSTANDALONE_WASM --no-entry -sALLOW_MEMORY_GROWTH=1)
target_link_libraries(brezzo-wasm PRIVATE brezzo_warnings)
set_target_properties(brezzo-wasm PROPERTIES OUTPUT_NAME brezzo SUFFIX ".wasm"
  POSITION_INDEPENDENT_CODE OFF)
