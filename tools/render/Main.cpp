// brezzo-render: plays a MIDI file (or the built-in phrase) through the
// plug-in's processor offline and writes a WAV file, as a DAW's bounce does.
#include <JuceHeader.h>

#include "Bounce.h"
#include "Demo.h"
#include "Options.h"
#include "PluginProcessor.h"
#include "SavedState.h"
#include "ProgressLine.h"
#include "Scala.h"
#include "Score.h"
#include "TrackList.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
std::atomic<bool> interrupted { false };

extern "C" void onSignal (int)
{
    // Only a flag is set here, because a handler can break in at nearly any point. bounce() gets
    // the flag as its cancel argument and stops the render, after which main returns normally and
    // its destructors remove the part file.
    interrupted = true;
}

int fail (const juce::String& message, int code = 1)
{
    std::cerr << "brezzo-render: " << message << std::endl;
    return code;
}

// A tuning file's whole text; no name, no text. Files far larger than any
// tuning are refused unread.
bool readTuningFile (const juce::String& name, juce::String& text, juce::String& error)
{
    if (name.isEmpty())
        return true;
    const auto f = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    if (! f.existsAsFile())
    {
        error = "cannot read tuning file '" + f.getFullPathName() + "'";
        return false;
    }
    if (f.getSize() > (juce::int64) oca::SCALA_TEXT_MAX_BYTES)
    {
        error = "'" + f.getFullPathName() + "' is too large for a tuning file";
        return false;
    }
    juce::MemoryBlock bytes;
    if (! f.loadFileAsData (bytes))
    {
        error = "cannot read tuning file '" + f.getFullPathName() + "'";
        return false;
    }
    text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
    // Empty text already stands for an option left out, so an empty file has to be refused here or
    // the loading code could not tell the two apart.
    if (text.isEmpty())
    {
        error = "tuning file '" + f.getFullPathName() + "' is empty";
        return false;
    }
    return true;
}

void warn (const juce::String& message)
{
    std::cerr << "brezzo-render: warning: " << message << std::endl;
}

juce::String typeNames()
{
    juce::StringArray names;
    for (const auto& t : oca::TYPES)
        names.add (t.name);
    return names.joinIntoString (", ");
}

// Label (any case) or index; -1 when it is neither.
int findType (const juce::String& text)
{
    const auto t = text.trim();
    // Digits alone are read as an index and never compared with the labels. The length limit stops
    // long digit strings before an overflowed getIntValue could land in range: "03" gives 3, "003"
    // gives -1.
    if (t.containsOnly ("0123456789") && t.isNotEmpty())
    {
        const int i = t.getIntValue();
        return t.length() <= 2 && i < oca::NUM_TYPES ? i : -1;
    }
    for (int i = 0; i < oca::NUM_TYPES; ++i)
        if (t.equalsIgnoreCase (oca::TYPES[i].name))
            return i;
    return -1;
}

juce::String paramIds()
{
    juce::StringArray ids;
    for (const auto& p : oca::PARAMS)
        ids.add (p.id);
    return ids.joinIntoString (", ");
}

void setPlain (OcaProcessor& proc, int index, double value)
{
    auto* p = proc.getHostParameter (index);
    p->setValueNotifyingHost (p->convertTo0to1 ((float) value));
}

juce::var decibels (double linear)
{
    // The negated comparison sends NaN this way along with zero. Other values are rounded to two
    // decimals: 0.5 gives -602.06, rounded to -602, then -6.02 dB.
    if (! (linear > 0.0))
        return {}; // silence: JSON null
    return std::round (2000.0 * std::log10 (linear)) / 100.0;
}

juce::String decibelText (double linear)
{
    return linear > 0.0 ? juce::String (20.0 * std::log10 (linear), 1) : juce::String ("-inf");
}

// Writes bytes next to the target and renames, so a failure leaves no part file.
bool writeWhole (const juce::File& target, const juce::MemoryBlock& data, juce::String& error)
{
    const auto tmp = target.getSiblingFile ("." + target.getFileName() + ".partial");
    tmp.deleteFile();
    if (! tmp.replaceWithData (data.getData(), data.getSize()) || ! tmp.moveFileTo (target))
    {
        tmp.deleteFile();
        error = "cannot write '" + target.getFullPathName() + "'";
        return false;
    }
    return true;
}

bool canWriteInto (const juce::File& target, juce::String& error)
{
    if (target.isDirectory())
    {
        error = "cannot write '" + target.getFullPathName() + "': it is a directory";
        return false;
    }
    const auto dir = target.getParentDirectory();
    if (! dir.isDirectory())
    {
        error = "cannot write '" + target.getFullPathName() + "': no directory '" + dir.getFullPathName() + "'";
        return false;
    }
    return true;
}

// Removes the part file unless the render finished and it was renamed.
struct PartFile
{
    juce::File file;
    // Runs on each way out of main once the object exists. After a successful rename the hidden
    // name is gone, so there is nothing left to delete.
    ~PartFile() { file.deleteFile(); }
};

} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions opt;
    juce::String error;
    // Exit codes: 2 for a command line that cannot be parsed, 1 for the failures after it, and 130
    // for a render stopped by either signal, the shell's code for Ctrl-C (128 + 2).
    if (! parseOptions (args, opt, error))
        return fail (error, 2);
    if (opt.help)
    {
        std::cout << usageText();
        return 0;
    }

    const auto midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (opt.midiFile);
    if (opt.list)
    {
        juce::MidiFile midi;
        if (! loadMidiFile (midiFile, midi, error))
            return fail (error);
        std::cout << describeTracks (midi, opt.midiFile);
        return 0;
    }

    // Every input is checked before anything is rendered or written.
    Score score;
    const PartChoice chosen { opt.channel, opt.track };
    // The demo score cannot be built yet: its notes depend on the instrument, which is known only
    // once the processor has its state and settings.
    if (! opt.demo && ! readMidiFile (midiFile, opt.rate, score, error, chosen))
        return fail (error);
    ChannelOverlap overlap;
    if (! opt.demo && chosen.choosesAll() && findChannelOverlap (score, opt.rate, overlap))
        warn ("notes on channels " + juce::String (overlap.first) + " and " + juce::String (overlap.second)
              + " overlap (first at " + juce::String (overlap.seconds, 2)
              + " s) and all play on the one voice; choose a part with --channel or --track (see --list)");

    juce::MemoryBlock state;
    if (opt.stateIn.isNotEmpty())
    {
        const auto f = juce::File::getCurrentWorkingDirectory().getChildFile (opt.stateIn);
        if (! f.existsAsFile() || ! f.loadFileAsData (state))
            return fail ("cannot read state file '" + f.getFullPathName() + "'");
        // setStateInformation returns nothing, so a bad blob could not be reported later. Parsing
        // it here first, with the result thrown away, turns it into an error before a processor
        // exists.
        const auto xml = OcaState::readXml (state.getData(), (int) state.getSize());
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("OCARINA"))
            return fail ("'" + f.getFullPathName() + "' is not a saved Brezzo state");
    }

    juce::String sclText, kbmText;
    if (! readTuningFile (opt.scl, sclText, error) || ! readTuningFile (opt.kbm, kbmText, error))
        return fail (error);
    if (opt.scl.isNotEmpty() || opt.kbm.isNotEmpty())
    {
        // A throwaway object tries the texts now, so a bad tuning is refused before the processor
        // is built. The processor gets the same texts further down.
        TuningState check;
        if (! check.loadScala (sclText, kbmText, error))
            return fail ("the tuning was not loaded: " + error);
    }

    int typeIndex = -1;
    // The assignment inside the condition runs only when --type was given. Otherwise typeIndex
    // stays -1, and the instrument is left alone later.
    if (opt.type.isNotEmpty() && (typeIndex = findType (opt.type)) < 0)
        return fail ("unknown instrument '" + opt.type + "' (one of: " + typeNames() + "; or 0 to 6)");

    struct Setting
    {
        int index;
        double value;
    };
    // Collected now and applied later, because the processor does not exist yet. An unknown id or
    // a non-number ends the run, while a number out of range is only clamped: for a row from 0 to
    // 1, 1.5 becomes 1 with a warning.
    std::vector<Setting> settings;
    for (const auto& [id, text] : opt.sets)
    {
        const int index = oca::paramIndex (id.toRawUTF8());
        if (index < 0)
            return fail ("unknown parameter '" + id + "' (ids: " + paramIds() + ")");
        double v = 0.0;
        if (! parseNumber (text, v))
            return fail ("--set " + id + ": '" + text + "' is not a number");
        const auto& row = oca::PARAMS[index];
        if (v < row.min || v > row.max)
        {
            const double clamped = juce::jlimit (row.min, row.max, v);
            warn (id + "=" + text + " is outside " + juce::String (row.min) + " to " + juce::String (row.max)
                  + "; using " + juce::String (clamped));
            v = clamped;
        }
        settings.push_back ({ index, v });
    }

    const auto output = outputFileFor (opt);
    if (! canWriteInto (output, error))
        return fail (error);
    juce::File stateOut;
    if (opt.stateOut.isNotEmpty())
    {
        stateOut = juce::File::getCurrentWorkingDirectory().getChildFile (opt.stateOut);
        if (! canWriteInto (stateOut, error))
            return fail (error);
    }

    // Must be constructed before the processor and outlive it. Locals are destroyed in reverse
    // order, so its place above `proc` ensures both.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    // Nothing has been written before this point, so until here a signal needs no cleanup and
    // keeps its earlier action.
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    auto proc = std::make_unique<OcaProcessor>();
    // The order decides which source wins: the saved state, then the tuning files, then --type,
    // then each --set in command-line order. A repeated id therefore ends with its last value, and
    // a --set on the type parameter overrides --type.
    if (state.getSize() > 0)
        proc->setStateInformation (state.getData(), (int) state.getSize());
    if ((opt.scl.isNotEmpty() || opt.kbm.isNotEmpty()) && ! proc->loadTuning (sclText, kbmText, error))
        return fail ("the tuning was not loaded: " + error);
    if (typeIndex >= 0)
        setPlain (*proc, oca::P_TYPE, typeIndex);
    for (const auto& s : settings)
        setPlain (*proc, s.index, s.value);

    // Read back from the processor and not taken from typeIndex, since the type may come from the
    // state or a --set. The value is a float, so it is rounded and kept inside the table.
    const int type = juce::jlimit (0, oca::NUM_TYPES - 1, (int) std::lround (proc->getPlainValue (oca::P_TYPE)));
    if (opt.demo)
        score = scoreFromSeconds (demoPhrase (oca::TYPES[type]), opt.rate);

    BounceSettings bs;
    bs.rate = opt.rate;
    bs.block = opt.block;
    bs.mono = opt.mono;
    bs.tail = opt.tail;
    // Has to come before the channel count is read below, because it sets the bus layout that
    // --mono changes.
    if (! prepareForBounce (*proc, bs, error))
        return fail (error);

    // The audio goes to a hidden part file that is renamed once complete.
    PartFile part { output.getSiblingFile ("." + output.getFileName() + ".partial") };
    // FileOutputStream appends to an existing file, so a leftover part file must go first. `part`
    // is declared ahead of the stream and the writer, so they close the file before its destructor
    // deletes it.
    part.file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (part.file);
    if (! stream->openedOk())
        return fail ("cannot write '" + output.getFullPathName() + "': " + stream->getStatus().getErrorMessage());

    juce::WavAudioFormat wav;
    const int channels = proc->getTotalNumOutputChannels();
    // The writer takes the stream over only when it is created, hence get() here and release()
    // after the null check. If creation fails, the unique_ptr still frees the stream.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), opt.rate, (unsigned int) channels, opt.bits, {}, 0));
    if (writer == nullptr)
        return fail ("cannot write '" + output.getFullPathName() + "' as WAV");
    stream.release(); // the writer owns it now

    // Only for a person watching: logs and pipes get no progress line.
    ProgressLine progressLine (score.lastSeconds + opt.tail);
    std::function<void (double)> progress;
    if (isatty (fileno (stderr)) != 0)
        progress = [&progressLine] (double fraction) { progressLine.update (fraction); };
    BounceResult result;
    const bool ok = bounce (*proc, score, bs, *writer, result, error, progress, interrupted);
    progressLine.finish();
    if (! ok)
        return fail (error, interrupted ? 130 : 1);

    writer.reset(); // completes the header
    // An existing output file is replaced only at this point, so a failed or interrupted render
    // leaves it as it was.
    if (! part.file.moveFileTo (output))
        return fail ("cannot write '" + output.getFullPathName() + "'");

    if (stateOut != juce::File())
    {
        juce::MemoryBlock blob;
        proc->getStateInformation (blob);
        if (! writeWhole (stateOut, blob, error))
            return fail (error);
    }

    const double seconds = (double) result.samples / opt.rate;
    // sumSquares runs over the samples of all channels, so the mean must too: 48000 samples in 2
    // channels with a sum of 960 give 960 / 96000 = 0.01, an RMS of 0.1 or -20 dBFS. An empty
    // render gives 0 without dividing.
    const double count = (double) result.samples * result.channels;
    const double rms = count > 0.0 ? std::sqrt (result.sumSquares / count) : 0.0;
    const double speed = result.wallSeconds > 0.0 ? seconds / result.wallSeconds : 0.0;
    const juce::String instrument (oca::TYPES[type].name);

    if (opt.json)
    {
        // The var built at the end holds this reference-counted object, so it needs no delete.
        auto* o = new juce::DynamicObject();
        o->setProperty ("file", output.getFullPathName());
        o->setProperty ("source", opt.demo ? juce::String ("demo") : opt.midiFile);
        o->setProperty ("instrument", instrument);
        o->setProperty ("type", type);
        o->setProperty ("seconds", seconds);
        o->setProperty ("samples", (juce::int64) result.samples);
        o->setProperty ("rate", opt.rate);
        o->setProperty ("channels", result.channels);
        o->setProperty ("bits", opt.bits);
        o->setProperty ("peakDbfs", decibels (result.peak));
        o->setProperty ("rmsDbfs", decibels (rms));
        o->setProperty ("latencySamples", result.latency);
        o->setProperty ("realTimeFactor", std::round (speed * 10.0) / 10.0);
        std::cout << juce::JSON::toString (juce::var (o), true) << std::endl;
    }
    else
    {
        std::cout << output.getFullPathName() << ": " << instrument << ", " << juce::String (seconds, 2) << " s, "
                  << juce::String (opt.rate, 0) << " Hz, " << (result.channels == 1 ? "mono" : "stereo") << ", "
                  << opt.bits << (opt.bits == 32 ? "-bit float" : "-bit") << "\n"
                  << "  peak " << decibelText (result.peak) << " dBFS, RMS " << decibelText (rms) << " dBFS, latency "
                  << result.latency << " samples (compensated), " << juce::String (speed, 1) << "x real time"
                  << std::endl;
    }
    return 0;
}
