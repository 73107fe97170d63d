// brezzo-webview: shows the editor's page in WebKitGTK inside a GtkPlug that
// the editor embeds. Talks to the editor over fd 3 (see Frame.h). No JUCE here.
#include "ChildProcesses.h"
#include "EditorLink.h"
#include "PageChannels.h"
#include "PageView.h"
#include "SchemeResources.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int editorFd = 3;

// By its own path, not /proc/self/exe, so the process keeps its name.
void restartWithSystemMalloc (char** argv)
{
    char path[4096];
    const auto n = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
    if (n <= 0 || n >= (ssize_t) sizeof (path) - 1)
        return;
    path[n] = '\0';
    if (::setenv (systemMallocSwitch, "1", 0) == 0)
        ::execv (path, argv);
}

void quitLoop()
{
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

// The helper's parts for the life of its main loop.
struct Helper
{
    EditorLink editor { editorFd, quitLoop };
    PageChannels channels;
    SchemeResources resources { editor };
    PageView page { editor, channels, resources, quitLoop };

    void handleFrame (ocaweb::Frame& f)
    {
        using T = ocaweb::FrameType;
        auto& a = f.fields;
        switch (f.type)
        {
            case T::init:
                if (a.size() == 2)
                    page.createView (a[0], a[1]);
                break;
            case T::navigate:
                if (a.size() == 1)
                    page.navigate (a[0]);
                break;
            case T::resourceReply:
                if (a.size() == 3)
                    resources.answer (f.id, a[0], a[1], a[2]);
                break;
            case T::eventToPage:
                if (a.size() == 3)
                    channels.queue (a[0], a[1], std::move (a[2]));
                break;
            case T::evaluate:
                if (a.size() == 1)
                    page.evaluate (f.id, a[0]);
                else
                    editor.send ({ T::evaluateResult, f.id, { "0", "no page" } });
                break;
            case T::quit:
                quitLoop();
                break;
            case T::endPage:
                page.endWebProcess();
                break;
            default:
                break; // frames meant for the editor are ignored here
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    // WebKit's own allocator keeps growing in a UI process that lives as long as
    // an editor stays open; the system's does not. WebKit reads this switch while
    // its libraries load, before main, so the helper starts itself again with it
    // (same process, same fds). PageView clears it before the web process starts,
    // which keeps WebKit's. Should the restart fail, the helper runs as it is.
    if (std::getenv (systemMallocSwitch) == nullptr)
        restartWithSystemMalloc (argv);

    struct stat st;
    if (::fstat (editorFd, &st) != 0 || ! S_ISSOCK (st.st_mode))
    {
        std::fprintf (stderr, "brezzo-webview: expects its editor's socket as fd 3\n");
        return 2;
    }
    // WebKit's own child processes must not keep the editor's socket open.
    ::fcntl (editorFd, F_SETFD, FD_CLOEXEC);
    ::fcntl (editorFd, F_SETFL, ::fcntl (editorFd, F_GETFL) | O_NONBLOCK);

    if (! gtk_init_check (&argc, &argv))
    {
        std::fprintf (stderr, "brezzo-webview: cannot open the display\n");
        return 3;
    }

    Helper helper;
    const auto plugId = helper.page.createPlug();
    helper.editor.send ({ ocaweb::FrameType::embed, 0, { std::to_string (plugId) } });
    helper.editor.watch ([&helper] (ocaweb::Frame& f) { helper.handleFrame (f); });

    if (helper.editor.isConnected())
        gtk_main();

    helper.channels.reset();
    helper.resources.failAll();
    helper.page.destroy();
    waitForChildren (1000);
    return 0;
}
