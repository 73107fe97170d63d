// The built VST3 and LV2 bundles loaded by the framework's own hosting code, as
// a DAW on Linux loads them: scan, play, save and restore, open and close the
// editor. Nothing of the plug-in is linked in; its parameter table is read only
// to name what the host should see.
#include "Params.h"
#include "EditorWindow.h"
#include "MessageThread.h"
#include "Processes.h"
#include "Screen.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

void installHostLikeXErrorHandler();

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// The output stage's limiter ceiling, -1 dBFS.
constexpr float ceiling = 0.8912509f;

using testprocs::alive;
using testprocs::descendantsOf;
using testprocs::processes;
using testthreads::onMessageThread;
using testthreads::waitUntil;

std::vector<testprocs::ProcInfo> ownChildren()
{
    std::vector<testprocs::ProcInfo> out;
    for (const auto& p : processes())
        // The framework asks gsettings for the display's scale when a window
        // opens and stops waiting after 200 ms: on a loaded machine that
        // child outlives the wait, unreaped. It is the host's, not the editor's.
        if (p.ppid == ::getpid() && p.comm != "gsettings")
            out.push_back (p);
    return out;
}

std::vector<juce::File> mappedFiles()
{
    std::vector<juce::File> out;
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (const auto at = line.find ('/'); at != std::string::npos)
            out.emplace_back (juce::String (line.substr (at)));
    return out;
}

// The first file mapped into this process from under `dir`: the binary a
// format loaded from a bundle.
juce::File mappedFrom (const juce::File& dir)
{
    for (const auto& f : mappedFiles())
        if (f.isAChildOf (dir))
            return f;
    return {};
}

juce::File executableOf (pid_t pid)
{
    char buf[4096];
    const auto n = ::readlink (("/proc/" + std::to_string (pid) + "/exe").c_str(), buf, sizeof (buf) - 1);
    return n > 0 ? juce::File (juce::String::fromUTF8 (buf, (int) n)) : juce::File();
}

struct FormatCase
{
    const char* format;    // as the framework names it
    const char* bundle;    // the bundle as built
    bool listsInTableOrder; // VST3 keeps the plug-in's order; the framework's LV2 host sorts by URI
};

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.format; }

// What one run of the instrument left in the host's buffers.
struct Take
{
    std::vector<float> level; // per sample, the larger magnitude of the two channels
    bool finite = true;

    float peak (double fromSeconds = 0.0) const
    {
        float m = 0.0f;
        for (auto i = (size_t) (fromSeconds * sampleRate); i < level.size(); ++i)
            m = std::max (m, level[i]);
        return m;
    }
};

float dbfs (float x) { return 20.0f * std::log10 (std::max (x, 1e-12f)); }

class Hosted : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        onMessageThread ([this]
        {
            manager = std::make_unique<juce::AudioPluginFormatManager>();
            manager->addDefaultFormats();
            for (auto* f : manager->getFormats())
                if (f->getName() == GetParam().format)
                    format = f;
            return 0;
        });
        ASSERT_NE (format, nullptr) << "the framework has no " << GetParam().format << " host";
    }

    void TearDown() override
    {
        onMessageThread ([this]
        {
            instances.clear();
            manager.reset();
            return 0;
        });
    }

    juce::File bundle() const { return juce::File (GetParam().bundle); }

    // What the format finds in the built bundle.
    std::vector<juce::PluginDescription> scan()
    {
        return onMessageThread ([this]
        {
            juce::OwnedArray<juce::PluginDescription> found;
            if (format->getName() == "LV2")
            {
                // LV2 plug-ins are known by URI once the folder holding their bundle is searched.
                lv2Uris = format->searchPathsForPlugins (juce::FileSearchPath (bundle().getParentDirectory().getFullPathName()), true, false);
                format->findAllTypesForFile (found, BREZZO_LV2_URI);
            }
            else
            {
                format->findAllTypesForFile (found, bundle().getFullPathName());
            }
            std::vector<juce::PluginDescription> out;
            for (auto* d : found)
                out.push_back (*d);
            return out;
        });
    }

    // A new instance of the built plug-in, prepared for 48 kHz and 512-sample
    // blocks; null (with a test failure) when it cannot be loaded.
    juce::AudioPluginInstance* load()
    {
        const auto found = scan();
        if (found.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in in " << GetParam().bundle << ", found " << found.size();
            return nullptr;
        }
        return onMessageThread ([&]() -> juce::AudioPluginInstance*
        {
            juce::String error;
            auto p = manager->createPluginInstance (found[0], sampleRate, blockSize, error);
            if (p == nullptr)
            {
                ADD_FAILURE() << "could not instantiate: " << error;
                return nullptr;
            }
            p->enableAllBuses();
            p->prepareToPlay (sampleRate, blockSize);
            instances.push_back (std::move (p));
            return instances.back().get();
        });
    }

    void release (juce::AudioPluginInstance* p)
    {
        onMessageThread ([&]
        {
            for (auto it = instances.begin(); it != instances.end(); ++it)
                if (it->get() == p)
                {
                    (*it)->releaseResources();
                    instances.erase (it);
                    break;
                }
            return 0;
        });
    }

    // Renders on this thread, as the host's audio thread; `midi` goes with the first block.
    static Take render (juce::AudioPluginInstance& p, double seconds, const juce::MidiBuffer& midi = {})
    {
        Take take;
        const int total = (int) std::lround (seconds * sampleRate);
        const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        take.level.reserve ((size_t) total);
        for (int done = 0; done < total; done += blockSize)
        {
            const int n = std::min (blockSize, total - done);
            buffer.setSize (channels, n, false, false, true);
            buffer.clear();
            juce::MidiBuffer events (done == 0 ? midi : juce::MidiBuffer());
            p.processBlock (buffer, events);
            for (int i = 0; i < n; ++i)
            {
                float m = 0.0f;
                for (int ch = 0; ch < std::min (2, channels); ++ch)
                {
                    const float x = buffer.getSample (ch, i);
                    take.finite = take.finite && std::isfinite (x);
                    m = std::max (m, std::abs (x));
                }
                take.level.push_back (m);
            }
        }
        return take;
    }

    // The parameters a host offers for automation, without the bypass the
    // format adds. (The framework's VST3 client also lists every MIDI
    // controller as a parameter, not automatable, so that controllers reach it.)
    static std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& p)
    {
        std::vector<juce::AudioProcessorParameter*> out;
        for (auto* param : p.getParameters())
            if (param != p.getBypassParameter() && param->isAutomatable())
                out.push_back (param);
        return out;
    }

    static juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const char* name)
    {
        for (auto* param : ownParameters (p))
            if (param->getName (100) == name)
                return param;
        ADD_FAILURE() << "no parameter named " << name;
        return nullptr;
    }

    using Values = std::vector<std::pair<juce::String, float>>; // name, normalised value

    static Values values (juce::AudioPluginInstance& p)
    {
        return onMessageThread ([&]
        {
            Values v;
            for (auto* param : ownParameters (p))
                v.emplace_back (param->getName (100), param->getValue());
            return v;
        });
    }

    std::unique_ptr<juce::AudioPluginFormatManager> manager;
    juce::AudioPluginFormat* format = nullptr;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    juce::StringArray lv2Uris;
};

TEST_P (Hosted, FindsThePlugInInTheBuiltBundle)
{
    if (format->getName() == "LV2")
    {
        // Nothing installed answers for the URI, so what is found below is the build.
        juce::OwnedArray<juce::PluginDescription> before;
        onMessageThread ([&] { format->findAllTypesForFile (before, BREZZO_LV2_URI); return 0; });
        EXPECT_EQ (before.size(), 0) << "an installed copy would shadow the built bundle";
    }

    const auto found = scan();
    ASSERT_EQ (found.size(), 1u);
    const auto& d = found[0];
    EXPECT_EQ (d.name, "Brezzo");
    EXPECT_EQ (d.manufacturerName, "Miravelle");
    EXPECT_EQ (d.pluginFormatName, GetParam().format);
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
    // The LV2 host reads no version; the bundle test checks the TTL's.
    if (format->getName() == "VST3")
    {
        EXPECT_EQ (d.version, BREZZO_PROJECT_VERSION);
    }
    if (format->getName() == "LV2")
    {
        int listed = 0;
        for (const auto& uri : lv2Uris)
            listed += uri == BREZZO_LV2_URI ? 1 : 0;
        EXPECT_EQ (listed, 1) << lv2Uris.joinIntoString (" ");
    }
}

TEST_P (Hosted, InstanceShowsTheProcessorsInterface)
{
    auto* p = load();
    ASSERT_NE (p, nullptr);

    const auto binary = mappedFrom (bundle());
    EXPECT_TRUE (binary.existsAsFile()) << "no file of " << GetParam().bundle << " is mapped into the host";
    for (const auto& f : mappedFiles())
        if (f.getFileName() == binary.getFileName())
        {
            EXPECT_TRUE (f.isAChildOf (bundle())) << "a copy from elsewhere is loaded: " << f.getFullPathName();
        }

    onMessageThread ([&]
    {
        EXPECT_EQ (p->getName(), "Brezzo");
        EXPECT_TRUE (p->acceptsMidi());
        EXPECT_FALSE (p->producesMidi());
        EXPECT_TRUE (p->hasEditor());
        EXPECT_EQ (p->getTotalNumInputChannels(), 0);
        EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
        EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);

        juce::StringArray expected, seen;
        for (const auto& info : oca::PARAMS)
            expected.add (info.name);
        for (auto* param : ownParameters (*p))
            seen.add (param->getName (100));
        if (! GetParam().listsInTableOrder)
        {
            expected.sort (false);
            seen.sort (false);
        }
        EXPECT_EQ (seen.joinIntoString (", "), expected.joinIntoString (", "));
        return 0;
    });

    // The limiter's 1.5 ms look-ahead, for the host to compensate. A VST3 host
    // hears it through the plug-in's asynchronous restart, on the message thread.
    render (*p, 0.05);
    EXPECT_TRUE (waitUntil ([&] { return onMessageThread ([&] { return p->getLatencySamples(); }) == 72; }, 5000))
        << onMessageThread ([&] { return p->getLatencySamples(); });
}

TEST_P (Hosted, PlaysANoteUnderTheCeilingAndFallsSilentAfterIt)
{
    auto* p = load();
    ASSERT_NE (p, nullptr);

    // Loudest setting and velocity, so the output stage has work to do.
    auto* volume = parameterNamed (*p, "Volume");
    ASSERT_NE (volume, nullptr);
    onMessageThread ([&] { volume->setValueNotifyingHost (1.0f); return 0; });
    render (*p, 0.1);

    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    const auto note = render (*p, 0.5, on);
    EXPECT_TRUE (note.finite);
    EXPECT_GT (note.peak(), 0.01f) << dbfs (note.peak()) << " dBFS";
    EXPECT_LE (note.peak(), ceiling) << dbfs (note.peak()) << " dBFS";

    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    const auto tail = render (*p, 4.0, off);
    EXPECT_TRUE (tail.finite);
    EXPECT_LE (tail.peak(), ceiling);
    // The declared tail is 3.5 s: after it, nothing audible is left.
    EXPECT_LT (tail.peak (3.5), 0.001f) << dbfs (tail.peak (3.5)) << " dBFS";

    std::printf ("[ info ] %s: note peak %.2f dBFS, last 0.5 s of the tail %.1f dBFS\n",
                 GetParam().format, dbfs (note.peak()), dbfs (tail.peak (3.5)));
}

TEST_P (Hosted, ABreathControllerSwitchesTheSourceAndTheHostHearsOfIt)
{
    auto* p = load();
    ASSERT_NE (p, nullptr);
    auto* source = parameterNamed (*p, "Breath from controller");
    ASSERT_NE (source, nullptr);
    ASSERT_LT (source->getValue(), 0.5f) << "starts in velocity mode";

    // The controller travels the format's own way (VST3 turns it into a
    // parameter change); the plug-in reports the switch from its timer, while
    // the host keeps playing.
    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::controllerEvent (1, 2, 100), 0);
    render (*p, 0.02, cc);
    EXPECT_TRUE (waitUntil ([&] { render (*p, 0.01); return source->getValue() > 0.5f; }, 3000))
        << "the host still reads " << source->getValue();
}

TEST_P (Hosted, StateComesBackInTheSameAndInAFreshInstance)
{
    auto* p = load();
    ASSERT_NE (p, nullptr);

    struct Change
    {
        const char* name;
        float saved, overwritten; // normalised
    };
    // Away from the defaults, and on the steps of the stepped parameters.
    const Change changes[] = {
        { "Volume", 0.25f, 0.9f },
        { "Tuning A", 0.75f, 0.1f },
        { "Instrument", 3.0f / 6.0f, 5.0f / 6.0f },
        { "Slur when overlapping", 0.0f, 1.0f },
        { "Room size", 0.8f, 0.2f },
    };

    auto set = [&] (juce::AudioPluginInstance& target, bool saved)
    {
        onMessageThread ([&]
        {
            for (const auto& c : changes)
                if (auto* param = parameterNamed (target, c.name))
                    param->setValueNotifyingHost (saved ? c.saved : c.overwritten);
            return 0;
        });
        render (target, 0.02); // a playing host carries the changes with its next block
    };

    auto expectValues = [&] (juce::AudioPluginInstance& target, const Values& expected, const char* when)
    {
        const auto now = values (target);
        ASSERT_EQ (now.size(), expected.size()) << when;
        for (size_t i = 0; i < now.size(); ++i)
        {
            EXPECT_EQ (now[i].first, expected[i].first) << when;
            EXPECT_NEAR (now[i].second, expected[i].second, 1e-4f) << when << ": " << now[i].first;
        }
    };

    set (*p, true);
    const auto saved = values (*p);
    for (const auto& c : changes)
        if (auto* param = parameterNamed (*p, c.name))
        {
            EXPECT_NEAR (param->getValue(), c.saved, 1e-4f) << c.name;
        }

    juce::MemoryBlock state;
    onMessageThread ([&] { p->getStateInformation (state); return 0; });
    ASSERT_GT (state.getSize(), 0u);

    set (*p, false);
    for (const auto& c : changes)
        if (auto* param = parameterNamed (*p, c.name))
        {
            ASSERT_NEAR (param->getValue(), c.overwritten, 1e-4f) << c.name;
        }

    onMessageThread ([&] { p->setStateInformation (state.getData(), (int) state.getSize()); return 0; });
    render (*p, 0.02);
    expectValues (*p, saved, "restored into the same instance");

    auto* fresh = load();
    ASSERT_NE (fresh, nullptr);
    for (const auto& c : changes)
        if (auto* param = parameterNamed (*fresh, c.name))
        {
            ASSERT_GT (std::abs (param->getValue() - c.saved), 0.01f) << c.name << " starts at the saved value";
        }
    onMessageThread ([&] { fresh->setStateInformation (state.getData(), (int) state.getSize()); return 0; });
    render (*fresh, 0.02);
    expectValues (*fresh, saved, "restored into a fresh instance");
}

TEST_P (Hosted, EditorShowsThePageAndLeavesNothingBehind)
{
    auto* p = load();
    ASSERT_NE (p, nullptr);
    const auto binary = mappedFrom (bundle());
    ASSERT_TRUE (binary.existsAsFile());
    ASSERT_TRUE (ownChildren().empty()) << "a child process before the editor opened";

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    onMessageThread ([&]
    {
        editor.reset (p->createEditorIfNeeded());
        if (editor != nullptr)
            window = showInWindow (*editor);
        return 0;
    });
    ASSERT_NE (editor, nullptr);

    // The bundle's own helper runs as a child of the host.
    pid_t helper = 0;
    ASSERT_TRUE (waitUntil ([&]
    {
        for (const auto& c : ownChildren())
            if (c.comm == "brezzo-webview")
                helper = c.pid;
        return helper > 0;
    })) << "no brezzo-webview process started";
    EXPECT_EQ (executableOf (helper), binary.getSiblingFile ("brezzo-webview"));

    // The page is up, in a window embedded in the host's, once its scripts
    // have built it: hundreds of colours (text, controls) and the light keys of
    // its keyboard. A background, a status line, or the page's first paint
    // before its scripts run lacks one or the other.
    const auto top = (unsigned long) (juce::pointer_sized_uint) onMessageThread ([&] { return window->getWindowHandle(); });
    WindowLook page;
    EXPECT_TRUE (waitUntil ([&]
    {
        page = busiestWindowInside (top);
        return page.colours >= 200 && page.lightShare >= 0.01;
    }, 30000)) << "the busiest window inside the editor shows " << page.colours << " colours, "
               << page.lightShare * 100.0 << "% light";
    std::printf ("[ info ] %s: the page shows %d colours, %.1f%% light\n", GetParam().format, page.colours, page.lightShare * 100.0);

    const auto family = descendantsOf (helper);
    onMessageThread ([&]
    {
        window.reset();
        editor.reset();
        return 0;
    });

    EXPECT_FALSE (alive (helper)) << "helper " << helper << " outlived the editor";
    for (auto pid : family)
        EXPECT_FALSE (alive (pid)) << "process " << pid << " outlived the editor";
    for (const auto& c : ownChildren())
        ADD_FAILURE() << "child left behind: " << c.pid << " (" << c.comm << ", state " << c.state << ")";

    release (p);
    for (const auto& c : ownChildren())
        ADD_FAILURE() << "child left after the instance went: " << c.pid << " (" << c.comm << ")";
}

TEST_P (Hosted, WhatIsNoPlugInIsFoundAsNothing)
{
    const juce::TemporaryFile scratchHolder;
    const auto scratch = scratchHolder.getFile();
    ASSERT_TRUE (scratch.createDirectory());

    // A bundle whose binary is text, a bundle whose description is not Turtle,
    // a plain file, a path that does not exist, a URI nobody declares.
    const auto fakeVst3 = scratch.getChildFile ("Fake.vst3");
    ASSERT_TRUE (fakeVst3.getChildFile ("Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE (fakeVst3.getChildFile ("Contents/x86_64-linux/Fake.so").replaceWithText ("not a shared object"));
    const auto brokenLv2 = scratch.getChildFile ("Broken.lv2");
    ASSERT_TRUE (brokenLv2.createDirectory());
    ASSERT_TRUE (brokenLv2.getChildFile ("manifest.ttl").replaceWithText ("<urn:x> this is { not turtle"));
    const auto text = scratch.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("hello"));

    const juce::String candidates[] = {
        fakeVst3.getFullPathName(),
        brokenLv2.getFullPathName(),
        text.getFullPathName(),
        scratch.getChildFile ("Missing.vst3").getFullPathName(),
        "https://miravelle.example/plugins/none",
    };

    onMessageThread ([&]
    {
        if (format->getName() == "LV2")
            format->searchPathsForPlugins (juce::FileSearchPath (scratch.getFullPathName()), true, false);

        for (const auto& c : candidates)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, c);
            EXPECT_EQ (found.size(), 0) << c;

            // A description that points there loads nothing and says why.
            juce::PluginDescription d;
            d.pluginFormatName = format->getName();
            d.fileOrIdentifier = c;
            juce::String error;
            EXPECT_EQ (manager->createPluginInstance (d, sampleRate, blockSize, error), nullptr) << c;
            EXPECT_TRUE (error.isNotEmpty()) << c;
        }
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P (Formats, Hosted,
                          ::testing::Values (FormatCase { "VST3", BREZZO_VST3_BUNDLE, true },
                                             FormatCase { "LV2", BREZZO_LV2_BUNDLE, false }),
                          [] (const auto& info) { return std::string (info.param.format); });
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    installHostLikeXErrorHandler();

    // A scratch home: no installed plug-in can stand in for the build, and the
    // page's stored settings stay out of the user's.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("brezzo-hosting-test-" + juce::String (::getpid()));
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    const int rc = testthreads::runAllTestsOffTheMessageThread();
    home.deleteRecursively();
    return rc;
}
