// Markup refused before the framework's XML reader sees a saved state: it
// loops forever on a processing instruction followed by text inside an
// element, and recurses without end into an entity that names itself.
#include <gtest/gtest.h>

#include "StateMarkup.h"

#include <string>

// Runs two checks on raw bytes through tables of named cases: hasOnlyPlainMarkup, which decides
// whether text has only markup that may go on to the XML reader, and isValidUtf8, which decides
// whether its bytes are well formed. Both take a pointer and a length, so rows can end in the
// middle of a construct. The tests share no state and can run in either order.
TEST (StateMarkup, PlainStateTextPassesAndInstructionsOrDeclarationsDoNot)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool plain;
    };
    // An instruction is accepted only as the XML declaration, with nothing but whitespace before
    // it. The same bytes inside a closed CDATA section are plain text, so that row passes. A lone
    // '<' at the end passes while '<?' there is refused, which pins the look-ahead at the buffer's
    // end.
    const Case cases[] = {
        { "a saved state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<OCARINA><PARAM id=\"vol\" value=\"0.5\"/></OCARINA>", true },
        { "no declaration", "<OCARINA/>", true },
        { "leading whitespace", " \r\n\t<?xml version=\"1.0\"?><OCARINA/>", true },
        { "comment and CDATA", "<OCARINA><!-- c --><X><![CDATA[<?x?>]]></X></OCARINA>", true },
        { "'<' at the very end", "<OCARINA/><", true },
        { "empty", "", true },
        { "instruction inside an element", "<OCARINA><?x?>1</OCARINA>", false },
        { "instruction after the declaration", "<?xml version=\"1.0\"?><?y?><OCARINA/>", false },
        { "declaration not first", "<OCARINA/><?xml version=\"1.0\"?>", false },
        { "unterminated declaration", "<?xml version=\"1.0\"<OCARINA/>", false },
        { "DOCTYPE", "<!DOCTYPE OCARINA [<!ENTITY a \"x&a;\">]><OCARINA/>", false },
        { "'<!' inside an element", "<OCARINA><!X></OCARINA>", false },
        { "unterminated comment", "<OCARINA><!-- <OCARINA/>", false },
        { "unterminated CDATA", "<OCARINA><![CDATA[ ]]</OCARINA>", false },
        { "instruction after a comment", "<OCARINA><!-- c --><?x?>1</OCARINA>", false },
        { "'<?' as the last two bytes", "<OCARINA/><?", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hasOnlyPlainMarkup (c.text.data(), c.text.size()), c.plain) << c.name;

    // Only the given length is read: the instruction past it does not count.
    const std::string cut = "<OCARINA/><?x?>";
    // The first 10 bytes are exactly "<OCARINA/>"; the instruction starts at index 10.
    EXPECT_TRUE (hasOnlyPlainMarkup (cut.data(), 10));
}

TEST (StateMarkup, Utf8CheckWantsContinuationBytesAndStopsAtZero)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool valid;
    };
    // F4 90 80 80 would decode to 0x110000, one past the last code point. The final row passes its
    // length, 5, because building the string from the bare literal would stop at the zero and drop
    // the broken bytes.
    const Case cases[] = {
        { "ASCII", "<OCARINA/>", true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true },
        { "three-byte lead before ASCII", "zz\xe1zz", false },
        { "two-byte lead before ASCII", "a\xc3z", false },
        { "continuation byte as a lead", "a\x80z", false },
        { "lead cut off by the end", "abc\xf1", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false },
        { "five-byte lead", "\xf8\x88\x80\x80\x80", false },
        { "broken bytes after a zero are not read", std::string ("ok\0\xe1z", 5), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidUtf8 (c.text.data(), c.text.size()), c.valid) << c.name;
}
