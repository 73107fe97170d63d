// The framework shows its web view from a child process: this binary run
// again with a marker argument (the Standalone), or a small launcher that
// loads the library holding this code (a plug-in). That child must end with
// the process that started it, however that one ends: left alone it spins on
// its closed command pipe, and keeps WebKit's own processes (which end with
// their connection to it) alive. Its entry point is the framework's, so the
// guard goes in as the binary loads, before that entry point runs.
#include <JuceHeader.h>

#if JUCE_MAJOR_VERSION >= 8 && JUCE_LINUX

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
constexpr char childMarker[] = "--juce-gtkwebkitfork-child";

std::vector<std::string> ownArguments()
{
    std::ifstream in ("/proc/self/cmdline", std::ios::binary);
    const std::string all { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    std::vector<std::string> args;
    for (std::size_t at = 0; at < all.size();)
    {
        auto end = all.find ('\0', at);
        if (end == std::string::npos)
            end = all.size();
        args.push_back (all.substr (at, end - at));
        at = end + 1;
    }
    return args;
}

[[gnu::constructor]] void endWithTheProcessThatStartedUs()
{
    const auto args = ownArguments();
    std::size_t marker = 0;
    while (marker < args.size() && args[marker] != childMarker)
        ++marker;
    if (marker == args.size())
        return;

    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    // A child slow to quit gets SIGTERM from the framework, which then waits
    // until it sees a normal exit: one killed by the signal would leave that
    // loop, and with it the closing editor, spinning for ever.
    struct sigaction onTerm {};
    onTerm.sa_handler = [] (int) { ::_exit (0); };
    ::sigemptyset (&onTerm.sa_mask);
    ::sigaction (SIGTERM, &onTerm, nullptr);

    // The parent may have gone before the line above: then nobody is left
    // writing to the command pipe it handed over (the argument after the marker).
    if (marker + 1 < args.size())
    {
        const int commands = std::atoi (args[marker + 1].c_str());
        pollfd p { commands, 0, 0 };
        if (commands > 2 && ::poll (&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0)
            ::_exit (0);
    }
}
} // namespace

#endif
