/*
 * Polls /proc for processes whose parent is this one, and runs the default GLib context between
 * looks so that exits can be handled. It must run on the thread that owns that context.
 */
#include "ChildProcesses.h"

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <unistd.h>

namespace
{
bool haveChildren()
{
    const std::string self = std::to_string (::getpid());
    bool found = false;
    if (auto* dir = ::opendir ("/proc"))
    {
        while (auto* e = ::readdir (dir))
        {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            const std::string path = std::string ("/proc/") + e->d_name + "/stat";
            if (FILE* f = std::fopen (path.c_str(), "r"))
            {
                char buf[512] = {};
                const auto n = std::fread (buf, 1, sizeof (buf) - 1, f);
                std::fclose (f);
                buf[n] = 0;
                const char* close = std::strrchr (buf, ')');
                char state = 0;
                int ppid = 0;
                // The state is read only to reach the parent's pid: a zombie still counts as a
                // child until it is reaped.
                if (close != nullptr && std::sscanf (close + 1, " %c %d", &state, &ppid) == 2
                    && std::to_string (ppid) == self)
                    found = true;
            }
        }
        ::closedir (dir);
    }
    return found;
}
} // namespace

void waitForChildren (int ms)
{
    // The monotonic clock counts microseconds, so 1000 ms adds 1000000.
    const auto end = g_get_monotonic_time() + (gint64) ms * 1000;
    while (haveChildren() && g_get_monotonic_time() < end)
    {
        // Not blocking here lets the deadline be checked; the sleep keeps the scan from spinning.
        while (g_main_context_iteration (nullptr, FALSE)) {}
        g_usleep (5000);
    }
}
