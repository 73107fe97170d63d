// brezzo-lv2-ttl: mends the LV2 bundle's TTL after the framework's generator
// wrote it (the generator is not ours to change):
//  - whole-number bounds, defaults and scale-point values become float
//    literals (Turtle reads "1" as xsd:integer; LV2 wants floats);
//  - scale points carry plain values inside the declared range (the generator
//    writes them normalised, 0 to 1, so a host showing the labels of a choice
//    declared from 0 to 6 would map the last label to 1);
//  - the plug-in is a doap:Project with a doap:license;
//  - the UI's feature and extension lists name each thing in its own list,
//    and the preset's state key is declared.
// Rewriting an already mended bundle changes nothing.
//   brezzo-lv2-ttl BUNDLE_DIR LICENSE_IRI
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

namespace
{
bool readFile (const std::string& path, std::string& text)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool> (out.flush());
}

// Shortest text that reads back as the same float, always with a decimal point.
std::string floatLiteral (double v)
{
    char buf[64];
    for (int digits = 6; digits <= 17; ++digits)
    {
        std::snprintf (buf, sizeof buf, "%.*g", digits, v);
        if ((float) std::strtod (buf, nullptr) == (float) v)
            break;
    }
    std::string s (buf);
    if (s.find_first_of (".eE") == std::string::npos)
        s += ".0";
    return s;
}

std::string replaceAll (std::string text, const std::regex& re, const std::function<std::string (const std::smatch&)>& with)
{
    std::string out;
    auto begin = text.cbegin();
    std::smatch m;
    while (std::regex_search (begin, text.cend(), m, re))
    {
        out.append (begin, m[0].first);
        out += with (m);
        begin = m[0].second;
    }
    out.append (begin, text.cend());
    return out;
}

// One "plug:x a lv2:Parameter ..." block: scale points moved into the
// declared range, every number written as a float.
bool mendParameter (std::string& block, std::string& error)
{
    const std::regex number (R"((lv2:(?:minimum|maximum|default)|rdf:value)([ \t]+)(-?[0-9][0-9.eE+-]*))");
    double lo = NAN, hi = NAN;
    std::smatch m;
    for (auto it = block.cbegin(); std::regex_search (it, block.cend(), m, number); it = m[0].second)
    {
        if (m[1] == "lv2:minimum")
            lo = std::stod (m[3]);
        if (m[1] == "lv2:maximum")
            hi = std::stod (m[3]);
    }

    const std::regex point (R"(rdf:value[ \t]+(-?[0-9][0-9.eE+-]*))");
    const auto points = (int) std::distance (std::sregex_iterator (block.begin(), block.end(), point), std::sregex_iterator());
    if (points >= 2)
    {
        if (std::isnan (lo) || std::isnan (hi) || ! (hi > lo))
        {
            error = "a parameter with scale points has no range";
            return false;
        }
        // The i-th label belongs to the i-th of the evenly spaced steps (by
        // position, so mending a mended block gives the same values).
        int i = 0;
        block = replaceAll (block, point, [&] (const std::smatch&) {
            const double plain = lo + (hi - lo) * i / (points - 1);
            ++i;
            return "rdf:value " + floatLiteral (plain);
        });
    }
    block = replaceAll (block, number, [] (const std::smatch& n) {
        return n[1].str() + n[2].str() + floatLiteral (std::stod (n[3]));
    });
    return true;
}

bool mendDsp (std::string& ttl, const std::string& license, std::string& error)
{
    // Blocks are separated by blank lines; parameters are the ones typed lv2:Parameter.
    std::string out;
    size_t start = 0;
    while (start < ttl.size())
    {
        auto end = ttl.find ("\n\n", start);
        end = end == std::string::npos ? ttl.size() : end + 2;
        auto block = ttl.substr (start, end - start);
        if (block.find ("a lv2:Parameter ;") != std::string::npos && ! mendParameter (block, error))
            return false;
        out += block;
        start = end;
    }

    const std::string kind = "\ta lv2:InstrumentPlugin ;\n";
    const std::string project = "\ta lv2:InstrumentPlugin , doap:Project ;\n";
    if (out.find (project) == std::string::npos)
    {
        const auto at = out.find (kind);
        if (at == std::string::npos)
        {
            error = "dsp.ttl does not describe an instrument plug-in";
            return false;
        }
        out.replace (at, kind.size(), project);
    }
    const std::string licenseLine = "\tdoap:license <" + license + "> ;\n";
    if (out.find ("\tdoap:license ") == std::string::npos)
    {
        const auto at = out.find (project);
        out.insert (at + project.size(), licenseLine);
    }
    ttl = out;
    return true;
}

bool mendUi (std::string& ttl, std::string& error)
{
    // ui:noUserResize is a feature and opts:interface is extension data; the
    // generator lists each in the other's list too.
    const auto drop = [&] (const std::string& line, const std::string& where) {
        const auto section = ttl.find (where);
        if (section == std::string::npos)
            return;
        const auto end = ttl.find (";\n", section);
        const auto at = ttl.find (line, section);
        if (at != std::string::npos && at < end)
            ttl.erase (at, line.size());
    };
    drop ("\t\tui:noUserResize ,\n", "\tlv2:extensionData\n");
    drop ("\t\topts:interface ,\n", "\tlv2:optionalFeature\n");
    if (ttl.find ("lv2:extensionData") == std::string::npos)
    {
        error = "ui.ttl has no extension data";
        return false;
    }
    return true;
}

bool mendManifest (std::string& ttl, std::string& error)
{
    // The preset stores the program under this key; declared so that
    // validators know the property.
    const std::regex key (R"(<([^<>]+:Program)> "[0-9]+"\^\^xsd:int)");
    std::smatch m;
    if (! std::regex_search (ttl, m, key))
    {
        error = "manifest.ttl has no preset state";
        return false;
    }
    const auto declaration = "<" + m[1].str() + ">\n\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                             "\trdfs:label \"Program\" ;\n\trdfs:range xsd:int .\n";
    if (ttl.find (declaration) == std::string::npos)
        ttl += "\n" + declaration;
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: brezzo-lv2-ttl BUNDLE_DIR LICENSE_IRI\n";
        return 2;
    }
    const std::string dir = argv[1];
    const std::string license = argv[2];

    struct Step
    {
        const char* file;
        std::function<bool (std::string&, std::string&)> mend;
    };
    const Step steps[] = {
        { "dsp.ttl", [&] (std::string& t, std::string& e) { return mendDsp (t, license, e); } },
        { "ui.ttl", mendUi },
        { "manifest.ttl", mendManifest },
    };
    for (const auto& s : steps)
    {
        const auto path = dir + "/" + s.file;
        std::string text, error;
        if (! readFile (path, text))
        {
            std::cerr << "brezzo-lv2-ttl: cannot read " << path << "\n";
            return 1;
        }
        if (! s.mend (text, error))
        {
            std::cerr << "brezzo-lv2-ttl: " << path << ": " << error << "\n";
            return 1;
        }
        if (! writeFile (path, text))
        {
            std::cerr << "brezzo-lv2-ttl: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
