# The browser build: the engine, the room's response and the output stage
# compiled to one stand-alone WebAssembly module, brezzo.wasm (no JavaScript
# glue; web/browser/ loads it). Configured with emcmake (scripts/web does):
#   emcmake cmake -S . -B build-wasm -G Ninja && cmake --build build-wasm
# Each group of sources is its own list, so a group can move without the others.
set(BREZZO_WASM_ENTRY_SOURCES
  ${PROJECT_SOURCE_DIR}/web/wasm/Entry.cpp)
set(BREZZO_WASM_ROOM_SOURCES
  ${PROJECT_SOURCE_DIR}/plugin/RoomResponse.cpp)
# The Scala reader throws inside (the tuning library reports faults that way)
# and catches everything itself: native WebAssembly exceptions for these two.
find_path(BREZZO_TUNINGS_DIR Tunings.h DOC "Folder holding the Scala tuning library's Tunings.h")
if(NOT BREZZO_TUNINGS_DIR)
  message(FATAL_ERROR "The browser build reads Scala files: set BREZZO_TUNINGS_DIR (scripts/tuning-library prints it)")
endif()
set(BREZZO_WASM_SCALA_SOURCES
  ${PROJECT_SOURCE_DIR}/web/wasm/ScalaEntry.cpp ${PROJECT_SOURCE_DIR}/tuning/Scala.cpp)
set_source_files_properties(${BREZZO_WASM_SCALA_SOURCES} PROPERTIES COMPILE_OPTIONS "-fexceptions;-fwasm-exceptions")

# Only the module is built; the engine's and the output chain's library
# targets are for native links.
set_target_properties(brezzo_engine brezzo_output PROPERTIES EXCLUDE_FROM_ALL ON)

add_executable(brezzo-wasm
  ${BREZZO_WASM_ENTRY_SOURCES} ${BREZZO_OUTPUT_SOURCES} ${BREZZO_WASM_ROOM_SOURCES} ${BREZZO_WASM_SCALA_SOURCES}
  ${BREZZO_ENGINE_SOURCES} ${BREZZO_TUNING_TABLE_SOURCES})
target_include_directories(brezzo-wasm PRIVATE
  ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR}/tuning ${PROJECT_SOURCE_DIR}/output ${PROJECT_SOURCE_DIR}/plugin
  ${PROJECT_SOURCE_DIR}/web/wasm)
# -O3 at the link too: the module is optimised as a whole there. Assertions
# stay on, as in every build before this one (no NDEBUG).
target_compile_options(brezzo-wasm PRIVATE -O3 -fno-exceptions)
target_link_options(brezzo-wasm PRIVATE
  -O3 -sSTANDALONE_WASM --no-entry -sALLOW_MEMORY_GROWTH=1 -fwasm-exceptions)
target_include_directories(brezzo-wasm SYSTEM PRIVATE ${BREZZO_TUNINGS_DIR})
target_link_libraries(brezzo-wasm PRIVATE brezzo_warnings)
set_target_properties(brezzo-wasm PROPERTIES OUTPUT_NAME brezzo SUFFIX ".wasm"
  POSITION_INDEPENDENT_CODE OFF)
