/*
 * Turns the command line into a RenderOptions in one pass from left to right, stopping at the
 * first bad argument with one line in `error`. Each option fetches its value through two small
 * lambdas that handle both "--name value" and "--name=value". Rules that involve several options
 * wait until the loop is over, because options may come in any order. Parsing opens no files:
 * names stay text, and outputFileFor resolves the output path afterwards.
 */
#include "Options.h"

#include <cmath>
#include <cstdlib>
#include <type_traits>

// The defaults and ranges in this text are typed by hand. A change to RenderOptions or to a limit
// in parseOptions has to be repeated here.
const char* usageText()
{
    return "usage: brezzo-render [options] [FILE.mid]\n"
           "  -o, --output FILE.wav    output file (default: the MIDI file's name with .wav, or demo.wav)\n"
           "  --demo                   render a built-in phrase (default when no MIDI file is given)\n"
           "  --list                   print each track's name, channels, notes, range and times, and exit\n"
           "  --channel N              play only MIDI channel N (1 to 16)\n"
           "  --track N                play only track N (0-based, as --list numbers them)\n"
           "                           (neither: every channel of every track into the one voice)\n"
           "  --type NAME|INDEX        instrument, by its label (case-insensitive) or index 0 to 6\n"
           "  --set ID=VALUE           a parameter's plain value by its id, repeatable\n"
           "  --rate HZ                sample rate (default 48000)\n"
           "  --block N                block size (default 512)\n"
           "  --bits 16|24|32          WAV sample format (default 24; 32 is float)\n"
           "  --mono                   render through a mono output bus\n"
           "  --tail SECONDS           rendering after the last MIDI event (default 3.5)\n"
           "  --state-in FILE          restore a saved state blob before rendering\n"
           "  --state-out FILE         write the state blob after rendering\n"
           "  --scl FILE               tune to a Scala scale (.scl)\n"
           "  --kbm FILE               map the scale to the keys with a keyboard mapping (.kbm)\n"
           "  --json                   print the summary as one JSON object on stdout\n"
           "  -h, --help               this text\n";
}

// strtod stops at the first character it cannot use, so the end pointer must have reached the
// terminator: " 1.5 " is trimmed and accepted, "12abc" is refused. The finite check turns away
// "inf", "nan" and overflows such as "1e999". `value` changes only on success.
bool parseNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return false;
    const char* start = t.toRawUTF8();
    char* end = nullptr;
    const double v = std::strtod (start, &end);
    if (end == start || *end != '\0' || ! std::isfinite (v))
        return false;
    value = v;
    return true;
}

namespace
{
// Goes through double, so "512.0" and "1e3" count as whole numbers while "1.5" does not. The 1e9
// bound keeps the cast inside the range of int.
bool parseInt (const juce::String& text, int& value)
{
    double v = 0.0;
    if (! parseNumber (text, v) || v != std::floor (v) || std::abs (v) > 1.0e9)
        return false;
    value = (int) v;
    return true;
}
} // namespace

// Fields are written as the arguments are read, so after a false return `o` may be partly filled
// and should not be used.
bool parseOptions (const juce::StringArray& args, RenderOptions& o, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        juce::String arg = args[i];
        juce::String inlineValue;
        bool hasInline = false;
        // Only the first '=' splits, so "--set=gain=0.5" becomes "--set" with the value
        // "gain=0.5". Short options are not split.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInline = true;
        }

        // Taking a separate value advances the loop's own `i`, so the value is not read again as
        // an argument. It may start with '-': "--tail -1" reaches the range check and is reported
        // there. "--output=" succeeds with empty text, so options that need a name test for that
        // themselves.
        auto value = [&] (juce::String& out) {
            if (hasInline)
            {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };

        // A number option's value, whole when `out` is an int, inside [lo, hi].
        auto inRange = [&] (auto& out, auto lo, auto hi, const char* expects) {
            juce::String text;
            if (! value (text))
                return false;
            bool ok = false;
            // The choice must be made at compile time, since parseInt takes an int reference and
            // parseNumber a double one, and a plain if would have to compile both.
            if constexpr (std::is_same_v<std::decay_t<decltype (out)>, int>)
                ok = parseInt (text, out);
            else
                ok = parseNumber (text, out);
            if (ok && out >= lo && out <= hi)
                return true;
            error = arg + " expects " + expects + ", got '" + text + "'";
            return false;
        };

        juce::String v;
        if (arg == "-h" || arg == "--help")
            o.help = true;
        else if (arg == "-o" || arg == "--output")
        {
            if (! value (o.output))
                return false;
            if (o.output.isEmpty())
            {
                error = "--output needs a file name";
                return false;
            }
        }
        else if (arg == "--demo")
            o.demo = true;
        else if (arg == "--mono")
            o.mono = true;
        else if (arg == "--json")
            o.json = true;
        else if (arg == "--list")
            o.list = true;
        else if (arg == "--channel")
        {
            if (! inRange (o.channel, 1, 16, "a MIDI channel from 1 to 16"))
                return false;
        }
        else if (arg == "--track")
        {
            if (! inRange (o.track, 0, 65535, "a track number from 0 (see --list)"))
                return false;
        }
        else if (arg == "--type")
        {
            if (! value (o.type))
                return false;
        }
        else if (arg == "--set")
        {
            if (! value (v))
                return false;
            // "=5" is refused for its missing id, but "gain=" passes and fails later, when main
            // parses the number and looks up the id. Repeated ids are all kept, in order.
            if (! v.containsChar ('=') || v.startsWithChar ('='))
            {
                error = "--set expects ID=VALUE, got '" + v + "'";
                return false;
            }
            o.sets.emplace_back (v.upToFirstOccurrenceOf ("=", false, false).trim(),
                                 v.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg == "--rate")
        {
            if (! inRange (o.rate, 8000.0, 384000.0, "a sample rate from 8000 to 384000 Hz"))
                return false;
        }
        else if (arg == "--block")
        {
            if (! inRange (o.block, 1, 65536, "a whole number from 1 to 65536"))
                return false;
        }
        else if (arg == "--bits")
        {
            if (! value (v))
                return false;
            if (! parseInt (v, o.bits) || (o.bits != 16 && o.bits != 24 && o.bits != 32))
            {
                error = "--bits expects 16, 24 or 32, got '" + v + "'";
                return false;
            }
        }
        else if (arg == "--tail")
        {
            if (! inRange (o.tail, 0.0, 3600.0, "seconds from 0 to 3600"))
                return false;
        }
        else if (arg == "--state-in")
        {
            if (! value (o.stateIn))
                return false;
        }
        else if (arg == "--scl" || arg == "--kbm")
        {
            juce::String& file = arg == "--scl" ? o.scl : o.kbm;
            if (! value (file))
                return false;
            if (file.isEmpty())
            {
                error = arg + " needs a file name";
                return false;
            }
        }
        else if (arg == "--state-out")
        {
            if (! value (o.stateOut))
                return false;
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            // Reached only after the known options have been tried. A lone "-" does not come here
            // and is taken as a file name.
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
        else if (o.midiFile.isEmpty())
            o.midiFile = arg;
        else
        {
            error = "only one MIDI file can be rendered at a time ('" + o.midiFile + "' and '" + arg + "')";
            return false;
        }
    }

    if (o.demo && o.midiFile.isNotEmpty())
    {
        error = "give either a MIDI file or --demo, not both";
        return false;
    }
    // Channel 0 and track -1 are the defaults and mean the option was not given. With several
    // given, the message names just the first of --list, --channel and --track.
    if (o.midiFile.isEmpty() && (o.list || o.channel != 0 || o.track >= 0))
    {
        error = juce::String (o.list ? "--list" : o.channel != 0 ? "--channel" : "--track") + " needs a MIDI file";
        return false;
    }
    // From here on exactly one source is set, either `demo` or a MIDI file name, and main relies
    // on that.
    if (o.midiFile.isEmpty())
        o.demo = true;
    return true;
}

// Without -o the result lands beside the MIDI file, not in the working directory: "songs/a.mid"
// gives "songs/a.wav". A name given with -o is used as it is, with no extension added.
juce::File outputFileFor (const RenderOptions& o)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (o.output.isNotEmpty())
        return cwd.getChildFile (o.output);
    if (o.midiFile.isNotEmpty())
        return cwd.getChildFile (o.midiFile).withFileExtension ("wav");
    return cwd.getChildFile ("demo.wav");
}
