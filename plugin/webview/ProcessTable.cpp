/*
 * Answers questions about processes by reading /proc afresh on each call. childrenWhere scans the
 * numeric entries, parses each stat line with readStat and keeps live children of the given parent
 * that pass the caller's test; the two public searches differ only in that test. Results are
 * snapshots: a listed process may have exited by the time its pid is used.
 */
#include "ProcessTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <dirent.h>

namespace ocaweb
{
namespace
{
std::string slurp (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

struct Stat
{
    std::string name;
    char state = 0;
    pid_t ppid = 0;
};

bool readStat (pid_t pid, Stat& out)
{
    const auto text = slurp ("/proc/" + std::to_string (pid) + "/stat");
    // The name is in parentheses and may itself hold spaces and parentheses.
    const auto open = text.find ('('), close = text.rfind (')');
    // Searching for the last ')' copes with odd names: "42 (a) b) S 7" gives the name "a) b",
    // state S and parent 7.
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    int ppid = 0;
    if (std::sscanf (text.c_str() + close + 1, " %c %d", &out.state, &ppid) != 2)
        return false;
    out.name = text.substr (open + 1, close - open - 1);
    out.ppid = (pid_t) ppid;
    return true;
}

template <typename Accept>
std::vector<pid_t> childrenWhere (pid_t parent, Accept&& accept)
{
    std::vector<pid_t> found;
    if (auto* dir = ::opendir ("/proc"))
    {
        while (auto* e = ::readdir (dir))
        {
            // atoi yields 0 for entries such as "self", which pid > 0 drops. A process that exits
            // during the scan leaves no text to parse and is skipped.
            const auto pid = (pid_t) std::atoi (e->d_name);
            Stat s;
            if (pid > 0 && readStat (pid, s) && s.ppid == parent && s.state != 'Z' && accept (pid, s))
                found.push_back (pid);
        }
        ::closedir (dir);
    }
    return found;
}
} // namespace

std::vector<pid_t> childrenWithArgument (pid_t parent, std::string_view argument)
{
    return childrenWhere (parent, [argument] (pid_t pid, const Stat&)
    {
        const auto cmdline = slurp ("/proc/" + std::to_string (pid) + "/cmdline");
        for (std::size_t at = 0; at < cmdline.size();)
        {
            // A last argument without a closing NUL ends at the text's size. Arguments must match
            // whole.
            const auto end = std::min (cmdline.find ('\0', at), cmdline.size());
            if (std::string_view (cmdline).substr (at, end - at) == argument)
                return true;
            at = end + 1;
        }
        return false;
    });
}

std::vector<pid_t> childrenNamed (pid_t parent, std::string_view name)
{
    // "WebKitWebProcess" has 16 characters, so it is compared as "WebKitWebProces".
    const auto prefix = name.substr (0, 15);
    return childrenWhere (parent, [prefix] (pid_t, const Stat& s) { return std::string_view (s.name).substr (0, prefix.size()) == prefix; });
}

bool isRunning (pid_t pid)
{
    Stat s;
    return pid > 0 && readStat (pid, s) && s.state != 'Z';
}

} // namespace ocaweb
