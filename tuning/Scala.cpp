#include "Scala.h"

#include <Tunings.h>

#include <cctype>
#include <cmath>
#include <exception>
#include <vector>

namespace oca
{
namespace
{
// The library reads numbers with atoi, which has no defined result past the
// range of int; longer runs of digits are refused before it sees them. Digits
// after a decimal point are a fraction and may run on.
constexpr int MAX_INTEGER_DIGITS = 9;

// A scale's first line that is not a comment is free text (its description).
std::string checkText (std::string_view text, const char* what, bool firstLineIsText)
{
    const std::string name (what);
    if (text.size() > SCALA_TEXT_MAX_BYTES)
        return name + " is larger than " + std::to_string (SCALA_TEXT_MAX_BYTES / 1024) + " KiB";

    int line = 1;
    int digits = 0;
    bool fraction = false;
    bool comment = false;
    bool content = false;
    bool lineStart = true;
    bool freeText = firstLineIsText;
    unsigned char previous = 0;
    for (const char ch : text)
    {
        const auto c = static_cast<unsigned char> (ch);
        const bool secondHalfOfCrLf = c == '\n' && previous == '\r';
        previous = c;
        if (secondHalfOfCrLf)
            continue;
        // Lines end in LF, CR LF or a lone CR, as the library reads them.
        if (c == '\n' || c == '\r')
        {
            if (! comment)
                freeText = false;
            ++line;
            digits = 0;
            fraction = false;
            comment = false;
            lineStart = true;
            continue;
        }
        if (c < 0x20 && c != '\t')
            return name + " is not text (control character on line " + std::to_string (line) + ")";
        if (lineStart && c == '!')
            comment = true;
        lineStart = false;
        if (comment)
            continue;
        if (! std::isspace (c))
            content = true;
        if (freeText)
            continue;
        if (std::isdigit (c))
        {
            if (! fraction && ++digits > MAX_INTEGER_DIGITS)
                return name + ": number too long on line " + std::to_string (line);
        }
        else
        {
            fraction = (c == '.');
            digits = 0;
        }
    }
    if (! content)
        return name + " is empty";
    return {};
}

// Cents of scale degree d above the 1/1, for any d: whole periods plus the
// tone within one.
double degreeCents (const Tunings::Scale& s, long long d)
{
    const long long n = s.count;
    long long periods = d / n;
    long long step = d % n;
    if (step < 0)
    {
        step += n;
        --periods;
    }
    const double period = s.tones[static_cast<std::size_t> (n - 1)].cents;
    return static_cast<double> (periods) * period
         + (step == 0 ? 0.0 : s.tones[static_cast<std::size_t> (step - 1)].cents);
}

long long floorDiv (long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The library takes a note for cents if a '.' appears anywhere on its line, so
// a ratio followed by text with a full stop in it ("3/2 fifth.") would read as
// 3 cents. Scala allows text after the value: read each note from its value alone.
void rereadNoteValues (Tunings::Scale& s)
{
    for (auto& tone : s.tones)
    {
        const std::string& line = tone.stringRep;
        const auto start = line.find_first_not_of (" \t");
        if (start == std::string::npos)
            continue;
        const auto end = line.find_first_of (" \t", start);
        if (end == std::string::npos)
            continue;
        tone = Tunings::toneFromString (line.substr (start, end - start));
    }
}

std::string checkScale (const Tunings::Scale& s)
{
    if (s.count < 1 || s.count > SCALA_MAX_NOTES || static_cast<int> (s.tones.size()) != s.count)
        return "scale: the number of notes must be 1 to " + std::to_string (SCALA_MAX_NOTES);
    for (std::size_t i = 0; i < s.tones.size(); ++i)
    {
        const auto& t = s.tones[i];
        const bool badRatio = t.type == Tunings::Tone::kToneRatio && (t.ratio_n <= 0 || t.ratio_d <= 0);
        if (badRatio || ! std::isfinite (t.cents))
            return "scale: note " + std::to_string (i + 1) + " (" + t.stringRep
                 + ") is not a positive ratio or a finite number of cents";
    }
    if (! (s.tones.back().cents > 0.0))
        return "scale: the last note (the interval the scale repeats at) must be above 1/1";
    return {};
}

std::string checkMapping (const Tunings::KeyboardMapping& k)
{
    const auto isKey = [] (int n) { return n >= 0 && n < TuningTable::KEYS; };
    if (k.count < 0 || k.count > KBM_MAX_MAP_SIZE || static_cast<int> (k.keys.size()) != k.count)
        return "keyboard mapping: the map size must be 0 to " + std::to_string (KBM_MAX_MAP_SIZE);
    if (! isKey (k.firstMidi) || ! isKey (k.lastMidi) || k.firstMidi > k.lastMidi)
        return "keyboard mapping: the first and last keys must be 0 to 127, in order";
    if (! isKey (k.middleNote))
        return "keyboard mapping: the middle key must be 0 to 127";
    if (! isKey (k.tuningConstantNote))
        return "keyboard mapping: the reference key must be 0 to 127";
    if (! (std::isfinite (k.tuningFrequency) && k.tuningFrequency >= TUNED_KEY_HZ_MIN
           && k.tuningFrequency <= TUNED_KEY_HZ_MAX))
        return "keyboard mapping: the reference frequency must be a number of Hz from "
             + std::to_string (static_cast<int> (TUNED_KEY_HZ_MIN)) + " to "
             + std::to_string (static_cast<int> (TUNED_KEY_HZ_MAX));
    if (k.octaveDegrees < 0 || k.octaveDegrees > KBM_MAX_DEGREE)
        return "keyboard mapping: the octave degree must be 0 to " + std::to_string (KBM_MAX_DEGREE);
    for (int i = 0; i < k.count; ++i)
        if (k.keys[static_cast<std::size_t> (i)] < -1 || k.keys[static_cast<std::size_t> (i)] > KBM_MAX_DEGREE)
            return "keyboard mapping: entry " + std::to_string (i + 1) + " must be x or a degree 0 to "
                 + std::to_string (KBM_MAX_DEGREE);
    return {};
}

// Cents above the scale's 1/1 at which key sounds, or nothing if unmapped.
// The reference key is read through the mapping even outside the keys it
// retunes: its frequency is given whether or not it sounds.
std::optional<double> keyCents (const Tunings::Scale& s, const Tunings::KeyboardMapping* k, int key,
                                bool inRangeOnly = true)
{
    if (k == nullptr)
        return degreeCents (s, key - 60);
    if (inRangeOnly && (key < k->firstMidi || key > k->lastMidi))
        return std::nullopt;
    const long long d = key - k->middleNote;
    if (k->count == 0)
        return degreeCents (s, d);
    const long long patterns = floorDiv (d, k->count);
    const long long entry = k->keys[static_cast<std::size_t> (d - patterns * k->count)];
    if (entry < 0)
        return std::nullopt;
    const int octaveDegree = k->octaveDegrees == 0 ? s.count : k->octaveDegrees;
    return static_cast<double> (patterns) * degreeCents (s, octaveDegree) + degreeCents (s, entry);
}

std::string build (TuningTable& out, const Tunings::Scale& s, const Tunings::KeyboardMapping* k)
{
    double refCents = 0.0;
    // Cents of the reference key from where equal temperament puts it: at
    // "Tuning A" without a mapping (so 0), at A = 440 Hz with one.
    double refShift = 0.0;
    if (k != nullptr)
    {
        const auto c = keyCents (s, k, k->tuningConstantNote, false);
        if (! c)
            return "keyboard mapping: the reference key " + std::to_string (k->tuningConstantNote)
                 + " is unmapped";
        refCents = *c;
        refShift = 1200.0 * std::log2 (k->tuningFrequency / 440.0) - 100.0 * (k->tuningConstantNote - 69);
    }
    const int refKey = k != nullptr ? k->tuningConstantNote : 60;

    int mappedCount = 0;
    for (int key = 0; key < TuningTable::KEYS; ++key)
    {
        const auto c = keyCents (s, k, key);
        double offset = 0.0;
        bool mapped = c.has_value();
        if (mapped)
        {
            // Steps from the reference first: whole-numbered scale cents cancel
            // the keys' 100 cents a step exactly, so the equal scale gives 0.
            offset = (*c - refCents - 100.0 * (key - refKey)) + refShift;
            const double hz = 440.0 * std::exp2 ((key - 69) / 12.0 + offset / 1200.0);
            mapped = std::isfinite (offset) && hz >= TUNED_KEY_HZ_MIN && hz <= TUNED_KEY_HZ_MAX;
        }
        out.offsetC[key] = mapped ? offset : 0.0;
        out.unmapped[key] = ! mapped;
        mappedCount += mapped ? 1 : 0;
    }
    if (mappedCount == 0)
        return "no key of the tuning falls between "
             + std::to_string (static_cast<int> (TUNED_KEY_HZ_MIN)) + " and "
             + std::to_string (static_cast<int> (TUNED_KEY_HZ_MAX)) + " Hz";
    out.fixedReference = k != nullptr;
    return {};
}
// Messages quote the text they refuse, which may be long or not valid UTF-8;
// the page and the terminal get a short ASCII line.
constexpr std::size_t MAX_ERROR_BYTES = 200;

bool refuse (std::string& error)
{
    if (error.size() > MAX_ERROR_BYTES)
        error = error.substr (0, MAX_ERROR_BYTES) + "...";
    for (char& c : error)
        if (static_cast<unsigned char> (c) < 0x20 || static_cast<unsigned char> (c) > 0x7e)
            c = '?';
    return false;
}
} // namespace

bool loadScala (TuningTable& table,
                std::optional<std::string_view> scl,
                std::optional<std::string_view> kbm,
                std::string& error)
{
    try
    {
        error.clear();
        if (scl)
            error = checkText (*scl, "scale", true);
        if (error.empty() && kbm)
            error = checkText (*kbm, "keyboard mapping", false);
        if (! error.empty())
            return refuse (error);

        Tunings::Scale scale;
        try
        {
            scale = scl ? Tunings::parseSCLData (std::string (*scl)) : Tunings::evenTemperament12NoteScale();
            rereadNoteValues (scale);
        }
        catch (const Tunings::TuningError& e)
        {
            error = std::string ("scale: ") + e.what();
            return refuse (error);
        }
        error = checkScale (scale);
        if (! error.empty())
            return refuse (error);

        std::optional<Tunings::KeyboardMapping> mapping;
        if (kbm)
        {
            try
            {
                mapping = Tunings::parseKBMData (std::string (*kbm));
            }
            catch (const Tunings::TuningError& e)
            {
                error = std::string ("keyboard mapping: ") + e.what();
                return refuse (error);
            }
            error = checkMapping (*mapping);
            if (! error.empty())
                return refuse (error);
        }

        TuningTable built;
        error = build (built, scale, mapping ? &*mapping : nullptr);
        if (! error.empty())
            return refuse (error);
        if (scl)
            built.setDescription (scale.description.data(), scale.description.size());
        table = built;
        return true;
    }
    catch (const std::exception& e)
    {
        error = std::string ("tuning could not be read: ") + e.what();
    }
    catch (...)
    {
        error = "tuning could not be read";
    }
    return refuse (error);
}
} // namespace oca
