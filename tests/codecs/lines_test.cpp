/*
 * Pins how LinesToText joins a LineList: each line is followed by its ending, CR LF unless
 * LineEnds::Lf is asked for, so no lines give empty text while one empty line gives a bare ending.
 */
#include "codecs/lines.h"

#include <doctest/doctest.h>

#include <string>

using namespace embedora;

TEST_CASE("LinesToText ends every line with CR LF, the last one included") {
    struct Case {
        LineList lines;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{""}, "\r\n"},
        {{"", ""}, "\r\n\r\n"},
        {{"a", "b c"}, "a\r\nb c\r\n"},
        {{"Lied f\xc3\xbcr dich"}, "Lied f\xc3\xbcr dich\r\n"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.text);
        CHECK(LinesToText(c.lines) == c.text);
        // Leaving the argument out has to mean CrLf.
        CHECK(LinesToText(c.lines, LineEnds::CrLf) == c.text);
    }
}

TEST_CASE("LinesToText with LF ends every line with LF alone") {
    CHECK(LinesToText({}, LineEnds::Lf).empty());
    CHECK(LinesToText({""}, LineEnds::Lf) == "\n");
    CHECK(LinesToText({"a", "", "b c"}, LineEnds::Lf) == "a\n\nb c\n");
}
