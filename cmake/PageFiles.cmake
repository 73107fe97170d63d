# The editor's page as every build of the plug-in compiles it in: these files
# of web/, in this order (the resource symbols follow their names).
set(BREZZO_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(BREZZO_WEB_FILES index.html style.css bridge.js js/core.js js/ui.js)
list(TRANSFORM BREZZO_WEB_FILES PREPEND ${BREZZO_WEB_DIR}/)
