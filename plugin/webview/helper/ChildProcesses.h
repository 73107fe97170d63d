// WebKit's own processes are the helper's children; leaving before they do
// would hand them to init as orphans.
#pragma once

// Runs the main loop (GLib reaps the children as it iterates) until no child
// is left or `ms` milliseconds have passed.
void waitForChildren (int ms);
