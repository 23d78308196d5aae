/*
 * Runs the Base64 file codec on real files in a temporary folder and holds its results against the
 * in-memory functions. A round trip writes source bytes with WriteRaw, encodes them, compares the
 * text with BreakBase64Lines(EncodeBase64(bytes)), then decodes it and expects the source bytes
 * back. Failure tests compare the exact message and check that an existing target keeps its
 * content. Several tests end by listing the folder, so a stray temporary file fails them too. One
 * test changes the file size limit and a signal handler of the whole process and puts both back
 * before reading its results.
 */
#include "codecs/base64file.h"
#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/textcodecs.h"

#include "tempfiles.h"
#include <doctest/doctest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace embedora;
using namespace embedora::test;
namespace fs = std::filesystem;

namespace {

// Lengths of the lines of a Base64 file text; every line must end in CR LF.
std::vector<std::size_t> LineLengths(const std::string& text) {
    std::vector<std::size_t> lengths;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        // REQUIRE ends the test here, because going on with npos would give a nonsense length and
        // position.
        REQUIRE(end != std::string::npos);
        lengths.push_back(end - pos);
        // After the last CR LF pos equals the size, so the final break adds no empty line; a blank
        // line in the middle would count as length 0.
        pos = end + 2;
    }
    return lengths;
}

} // namespace

TEST_CASE("Base64 file text line layout") {
    struct Layout {
        std::size_t bytes;
        std::vector<std::size_t> lines;
        std::string lastLine; // checked when not empty
    };
    // Lines hold 51 characters. For example, 76 bytes make 26 groups or 104 characters: 51 + 51 +
    // 2, and the 2 are the pad. 190 bytes make 256 characters: four full lines leave 52 ending in
    // "==", which stay together as one line.
    const Layout layouts[] = {
        {0, {}, ""},
        {1, {4}, "QQ=="},
        {36, {48}, ""},
        {37, {52}, ""}, // a rest of 52 ending in "==" stays one line
        {38, {51, 1}, "="},
        {39, {51, 1}, ""},
        {40, {51, 5}, ""},
        {76, {51, 51, 2}, "=="},
        {114, {51, 51, 50}, ""},
        {190, {51, 51, 51, 51, 52}, ""},
    };
    TempDir dir;
    for (const auto& layout : layouts) {
        CAPTURE(layout.bytes);
        // The single byte is fixed so that its text is known: 0x41 splits into 010000 and 01 with
        // four zero bits added, both index 16, which gives "QQ==".
        const std::string bytes =
            layout.bytes == 1 ? std::string("A") : RandomBytes(layout.bytes, 3);
        const std::string source = dir.file("in.bin");
        WriteRaw(source, bytes);
        const std::string text = EncodeFileToBase64Text(source);
        CHECK(LineLengths(text) == layout.lines);
        // The file encoder has to agree with the in-memory encoder and line breaker, not just have
        // the right line lengths.
        CHECK(text == BreakBase64Lines(EncodeBase64(bytes)));
        if (!layout.lastLine.empty()) {
            // Without this the unsigned subtraction below could wrap on a short text and substr
            // would throw instead of failing with a clear check.
            REQUIRE(text.size() >= layout.lastLine.size() + 2);
            CHECK(text.substr(text.size() - layout.lastLine.size() - 2) ==
                  layout.lastLine + "\r\n");
        }
    }
    WriteRaw(dir.file("a.bin"), "A");
    CHECK(EncodeFileToBase64Text(dir.file("a.bin")) == "QQ==\r\n");
}

TEST_CASE("BreakBase64Lines on its own") {
    CHECK(BreakBase64Lines("") == "");
    CHECK(BreakBase64Lines("QQ==") == "QQ==\r\n");
    const std::string line(51, 'A');
    CHECK(BreakBase64Lines(line) == line + "\r\n");
    CHECK(BreakBase64Lines(line + "B") == line + "\r\nB\r\n");
    // A rest of 52 with a single pad is split, so the "=" stands alone on its line; only the
    // two-pad case below is kept whole.
    CHECK(BreakBase64Lines(line + "=") == line + "\r\n=\r\n");
    // A rest of 52 whose 51st character is a pad stays one line.
    const std::string padded = line.substr(0, 50) + "==";
    CHECK(BreakBase64Lines(line + padded) == line + "\r\n" + padded + "\r\n");
    CHECK(BreakBase64Lines(line + line + "==") == line + "\r\n" + line + "\r\n==\r\n");
}

TEST_CASE("Streamed encoding matches the whole text across chunk boundaries") {
    // The file codec reads about 1 MiB at a time; sizes around that seam must not change a byte.
    constexpr std::size_t chunk = std::size_t{3} * 349525;
    TempDir dir;
    // A chunk is 1048575 bytes, a multiple of 3, so it encodes to 1398100 characters without a
    // pad. That is 37 past a multiple of 51, so the place within the line has to carry over the
    // seam. The other sizes end one byte short of it, just after it, and 2 bytes into the third
    // chunk.
    for (const std::size_t n : {chunk - 1, chunk, chunk + 1, chunk + 37, 2 * chunk + 2}) {
        CAPTURE(n);
        const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        const std::string source = dir.file("big.bin");
        WriteRaw(source, bytes);
        const std::string expected = BreakBase64Lines(EncodeBase64(bytes));
        CHECK(EncodeFileToBase64Text(source) == expected);

        std::string streamed;
        // The pieces may be cut anywhere; only their concatenation is checked. Each is appended
        // inside the callback because a string_view does not own its bytes.
        StreamFileAsBase64Text(source, [&](std::string_view piece) { streamed += piece; });
        CHECK(streamed == expected);

        WriteBase64TextFile(source, dir.file("big.b64"));
        CHECK(ReadWholeFile(dir.file("big.b64")) == expected);
        DecodeBase64TextFile(dir.file("big.b64"), dir.file("back.bin"));
        CHECK(ReadWholeFile(dir.file("back.bin")) == bytes);
    }
}

TEST_CASE("Large files written by the second thread come out the same") {
    // Around the 153-byte blocks and half-MiB chunks of the file codec, and large enough for
    // the pieces to be written on a second thread.
    constexpr std::size_t chunk = std::size_t{153} * 3427;
    TempDir dir;
    // 153 bytes are 51 groups or 204 characters, exactly four lines, so a whole number of blocks
    // ends on both a group and a line break. The sizes end on such a block, one byte into the
    // next, one byte short of it, one byte past it, and one byte short of a fifth chunk.
    for (const std::size_t n :
         {4 * chunk, 4 * chunk + 1, 4 * chunk + 152, 4 * chunk + 154, 5 * chunk - 1}) {
        CAPTURE(n);
        const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        WriteRaw(dir.file("big.bin"), bytes);
        WriteBase64TextFile(dir.file("big.bin"), dir.file("big.b64"));
        CHECK(ReadWholeFile(dir.file("big.b64")) == BreakBase64Lines(EncodeBase64(bytes)));
        DecodeBase64TextFile(dir.file("big.b64"), dir.file("back.bin"));
        CHECK(ReadWholeFile(dir.file("back.bin")) == bytes);
    }
    // Exactly the three named files may remain, so a temporary file left by any round shows up
    // here.
    CHECK(dir.names() == std::vector<std::string>{"back.bin", "big.b64", "big.bin"});
}

TEST_CASE("A write failure on the second thread fails the command and leaves nothing behind") {
    TempDir dir;
    // 3 MiB encode to 4194304 characters before line breaks, so both the text and the decoded
    // bytes go well past the 1 MiB limit set below.
    const std::string bytes = RandomBytes(3 << 20, 17);
    WriteRaw(dir.file("big.bin"), bytes);
    // The input for the decoding half has to be made now, since the limit would stop it from being
    // written later.
    WriteBase64TextFile(dir.file("big.bin"), dir.file("big.b64"));
    WriteRaw(dir.file("old.b64"), "old");
    WriteRaw(dir.file("old.bin"), "old");

    // Files may not grow past 1 MiB; the write then fails with EFBIG instead of a signal.
    struct rlimit saved {};
    // Kept so that the old limit can be put back; it applies to the whole process, so later tests
    // would inherit the small one.
    REQUIRE(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Copying keeps the hard limit as it was. Only the soft limit drops, because a process without
    // privileges can't raise a lowered hard limit again.
    struct rlimit small = saved;
    small.rlim_cur = 1 << 20;
    REQUIRE(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const std::string encodeMessage = "Unable to create file \"" + dir.file("old.b64") + "\"";
    const std::string decodeMessage = "Unable to create file \"" + dir.file("old.bin") + "\"";
    CHECK_THROWS_WITH_AS(WriteBase64TextFile(dir.file("big.bin"), dir.file("old.b64")),
                         encodeMessage.c_str(), Error);
    CHECK_THROWS_WITH_AS(DecodeBase64TextFile(dir.file("big.b64"), dir.file("old.bin")),
                         decodeMessage.c_str(), Error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The checks above record a failure and carry on, so control gets here and the handler is
    // restored even if one of them fails.
    std::signal(SIGXFSZ, savedHandler);

    // The failed runs had these files as targets, so the old content shows that a target is not
    // touched until the new data is complete.
    CHECK(ReadWholeFile(dir.file("old.b64")) == "old");
    CHECK(ReadWholeFile(dir.file("old.bin")) == "old");
    CHECK(dir.names() == std::vector<std::string>{"big.b64", "big.bin", "old.b64", "old.bin"});
}

TEST_CASE("Encoding then decoding a file gives it back for every length") {
    TempDir dir;
    const std::string source = dir.file("in.bin");
    const std::string text = dir.file("in.b64");
    const std::string back = dir.file("back.bin");
    // Covers every remainder of three and texts up to 536 characters, which is ten full lines and
    // part of an eleventh. Each round replaces the files of the round before.
    for (std::size_t n = 1; n <= 400; ++n) {
        CAPTURE(n);
        const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        WriteRaw(source, bytes);
        WriteBase64TextFile(source, text);
        DecodeBase64TextFile(text, back);
        CHECK(ReadWholeFile(back) == bytes);
    }
    CHECK(dir.names() == std::vector<std::string>{"back.bin", "in.b64", "in.bin"});
}

TEST_CASE("Decoding ignores how the text is broken into lines") {
    const std::string bytes = RandomBytes(200, 11);
    const std::string flat = EncodeBase64(bytes);
    std::string narrowLf;
    std::string blankLines;
    std::string crOnly;
    // 200 bytes give 268 characters, so there are fourteen pieces; substr cuts the last one short
    // at 8 characters, the pad among them.
    for (std::size_t i = 0; i < flat.size(); i += 20) {
        narrowLf += flat.substr(i, 20) + "\n";
        blankLines += flat.substr(i, 20) + "\r\n\r\n  \t\r\n";
        crOnly += flat.substr(i, 20) + "\r";
    }
    TempDir dir;
    for (const std::string& text : {flat, narrowLf, blankLines, crOnly}) {
        WriteRaw(dir.file("in.txt"), text);
        DecodeBase64TextFile(dir.file("in.txt"), dir.file("out.bin"));
        CHECK(ReadWholeFile(dir.file("out.bin")) == bytes);
    }
}

TEST_CASE("Decoding prose and punctuation") {
    TempDir dir;
    const std::string target = dir.file("out.bin");

    WriteRaw(dir.file("prose.txt"), "Dear reader, this is not Base64 at all.\r\n");
    DecodeBase64TextFile(dir.file("prose.txt"), target);
    // The 30 letters and digits are all in the Base64 alphabet and are decoded as such, while
    // spaces, comma and full stop are skipped. Prose is therefore no error.
    CHECK(ReadWholeFile(target) == DecodeBase64("Dear reader, this is not Base64 at all."));

    // Nothing decodes: the existing target keeps its bytes, a new one is not created.
    WriteRaw(dir.file("punct.txt"), " \r\n.,;:!?-_()[]\r\n");
    CHECK_THROWS_WITH_AS(DecodeBase64TextFile(dir.file("punct.txt"), target),
                         "Invalid stream operation", Error);
    // The target still holds the bytes decoded from the prose above.
    CHECK(ReadWholeFile(target) == DecodeBase64("Dear reader, this is not Base64 at all."));
    CHECK_THROWS_WITH_AS(DecodeBase64TextFile(dir.file("punct.txt"), dir.file("new.bin")),
                         "Invalid stream operation", Error);
    CHECK(dir.names() == std::vector<std::string>{"out.bin", "prose.txt", "punct.txt"});
}

TEST_CASE("Decoding a file onto itself replaces it by its bytes") {
    TempDir dir;
    const std::string path = dir.file("self.b64");
    WriteRaw(path, "SGVsbG8=\r\n");
    // The input has to be read before its own path is replaced. The result is 5 bytes against 10
    // of text, so a leftover tail of the old content would show.
    DecodeBase64TextFile(path, path);
    CHECK(ReadWholeFile(path) == "Hello");
    CHECK(dir.names() == std::vector<std::string>{"self.b64"});
}

// The text goes whole to the clipboard: a stream without end is cut off as the CLI's readers
// cut it, not read until memory runs out.
TEST_CASE("Text of a stream without end fails as too large") {
    // This start value makes the check below fail if nothing is thrown.
    std::string failure = "no failure";
    try {
        (void)EncodeFileToBase64Text("/dev/zero");
    } catch (const Error& e) {
        // The message and the reason are joined so that one comparison covers both.
        failure = std::string(e.what()) + ": " + e.reason();
    }
    CHECK(failure == "Unable to open file \"/dev/zero\": File too large (more than 64 MiB)");
}

TEST_CASE("File errors name the path and leave nothing behind") {
    TempDir dir;
    const std::string source = dir.file("in.b64");
    // Valid text, so in the second loop the target is the only thing that can fail.
    WriteRaw(source, "QUJD\r\n");
    const std::string missing = dir.file("missing.bin");
    const std::string noFolder = dir.file("nowhere/out.bin");
    // A path that goes through a regular file as if it were a folder.
    const std::string underFile = source + "/x";

    // The message must name the unreadable source, whichever of the three functions runs; the
    // targets t.b64 and t.bin must not appear in the final listing.
    for (const std::string& bad : {missing, dir.file(""), underFile}) {
        CAPTURE(bad);
        const std::string message = "Unable to open file \"" + bad + "\"";
        CHECK_THROWS_WITH_AS((void)EncodeFileToBase64Text(bad), message.c_str(), Error);
        CHECK_THROWS_WITH_AS(WriteBase64TextFile(bad, dir.file("t.b64")), message.c_str(), Error);
        CHECK_THROWS_WITH_AS(DecodeBase64TextFile(bad, dir.file("t.bin")), message.c_str(), Error);
    }
    // Here the source is readable and the message must name the target instead.
    for (const std::string& bad : {noFolder, dir.file(""), underFile}) {
        CAPTURE(bad);
        const std::string message = "Unable to create file \"" + bad + "\"";
        CHECK_THROWS_WITH_AS(WriteBase64TextFile(source, bad), message.c_str(), Error);
        CHECK_THROWS_WITH_AS(DecodeBase64TextFile(source, bad), message.c_str(), Error);
    }
    CHECK(dir.names() == std::vector<std::string>{"in.b64"});
}

TEST_CASE("Base64 text file names") {
    // The ending after the last dot decides. A name that is nothing but the ending counts, and
    // backslashes, colons and earlier dots don't matter.
    for (const char* name : {"a.b64", "a.txt", "C:\\dir.old\\a.txt", "/home/u/x.y.b64", ".txt",
                             "/d/a\\b.b64", "12:30.txt"}) {
        CAPTURE(name);
        CHECK(IsBase64TextFileName(name));
    }
    // The ending is case-sensitive and must close the name: a further ending, a trailing space or
    // a dot that belongs to a folder is refused.
    for (const char* name : {"a.B64", "notes.TXT", "a.b64.bak", "dir.txt/a", "c:a", "noextension",
                             "", "a.b64 ", "photo.png"}) {
        CAPTURE(name);
        CHECK_FALSE(IsBase64TextFileName(name));
    }
}

TEST_CASE("The refusal text names the full path") {
    // Compared character for character, with the bare carriage returns as line separators, so
    // changing the wording or the breaks fails here.
    CHECK(NotBase64TextFileMessage("/x/photo.png") ==
          "The file:\"/x/photo.png\"\rdoesn't seems to be a valid Base64 text file.\r"
          "Check the file and try again. Decoding non Base64 code\rwill simply crash this app");
}
