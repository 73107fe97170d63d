// The machine's processes as /proc lists them, for checks that the editor
// leaves no helper, WebKit or zombie process behind.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testprocs {

inline std::string slurp (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ProcInfo
{
    pid_t pid;
    pid_t ppid;
    char state;
    std::string comm;
};

inline std::vector<ProcInfo> processes()
{
    std::vector<ProcInfo> out;
    if (auto* dir = ::opendir ("/proc"))
    {
        while (auto* e = ::readdir (dir))
        {
            const auto pid = (pid_t) std::atoi (e->d_name);
            if (pid <= 0)
                continue;
            const auto stat = slurp ("/proc/" + std::string (e->d_name) + "/stat");
            const auto open = stat.find ('('), close = stat.rfind (')');
            if (open == std::string::npos || close == std::string::npos)
                continue;
            ProcInfo p { pid, 0, 0, stat.substr (open + 1, close - open - 1) };
            int ppid = 0;
            if (std::sscanf (stat.c_str() + close + 1, " %c %d", &p.state, &ppid) == 2)
            {
                p.ppid = ppid;
                out.push_back (p);
            }
        }
        ::closedir (dir);
    }
    return out;
}

// Not yet gone: running, or a zombie nobody has reaped.
inline bool alive (pid_t pid)
{
    return ::kill (pid, 0) == 0 || errno != ESRCH;
}

// Running, or dead but waiting for us to reap it. A killed process handed to
// init is dead: reaping it is init's job.
inline bool ours (pid_t pid)
{
    for (const auto& p : processes())
        if (p.pid == pid)
            return p.state != 'Z' || p.ppid == ::getpid();
    return false;
}

// Children, grandchildren and so on, as /proc lists them now.
inline std::set<pid_t> descendantsOf (pid_t root)
{
    std::set<pid_t> found { root };
    bool grew = true;
    while (grew)
    {
        grew = false;
        for (const auto& p : processes())
            if (found.count (p.ppid) != 0 && found.insert (p.pid).second)
                grew = true;
    }
    found.erase (root);
    return found;
}

} // namespace testprocs
