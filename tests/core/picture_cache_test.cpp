// The cache of checked and encoded pictures: the same output with it as without, entries
// trusted only when they can't be stale, and damaged or foreign ones ignored.
#include "codecs/error.h"
#include "codecs/fileio.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/gallery.h"
#include "core/sheet/picture_cache.h"
#include "core/sheet/stylesheet.h"
#include "core_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace embedora;
using namespace embedora::test;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

std::string sheet(const ConversionList& list, const StyleSheetOptions& options, unsigned workers,
                  bool page = false) {
    std::string text;
    const TextSink sink = [&text](std::string_view bytes) { text += bytes; };
    if (page)
        WriteGalleryPage(list, options, nullptr, sink, workers);
    else
        WriteStyleSheet(list, options, nullptr, sink, workers);
    return text;
}

// A copy of a fixture, its times an hour back so that entries for it are trusted.
std::string oldCopy(const QTemporaryDir& dir, const char* fixtureName, const char* name) {
    std::string path = toStd(dir.filePath(QString::fromUtf8(name)));
    WriteWholeFile(path, ReadWholeFile(fixture(fixtureName)));
    const utimbuf times{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
    ::utime(path.c_str(), &times);
    return path;
}

// An old copy of a fixture in a fresh folder, listed, and options with a folder cache beside it.
struct CachedCopy {
    CachedCopy(const char* fixtureName, const char* name)
        : image(oldCopy(dir, fixtureName, name)),
          cache(toStd(dir.filePath(QStringLiteral("cache"))), 64 << 20) {
        list.Append(image);
        options.cache = &cache;
    }
    QTemporaryDir dir;
    std::string image;
    ConversionList list;
    StyleSheetOptions options;
    DirectoryPictureCache cache;
};

std::vector<std::string> entryFiles(const QString& folder) {
    std::vector<std::string> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files.push_back(toStd(QDir(folder).filePath(name)));
    return files;
}

// A flattened PNG's entry: the payload is its own.
CachedPicture samplePicture() {
    return {"image/png", {4, 3}, {"a warning"}, false, true, "xyz", 5, HashContent("abc")};
}

} // namespace

class TestPictureCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameOutputWithAndWithoutCache_data();
    void sameOutputWithAndWithoutCache();
    void hitSkipsTheChecks();
    void changedFileIsNotFound();
    void racyEntryIsNotTrusted_data();
    void racyEntryIsNotTrusted();
    void damagedOrForeignEntryIsIgnoredAndRewritten_data();
    void damagedOrForeignEntryIsIgnoredAndRewritten();
    void trimRemovesOldestFirst();
    void memoryCacheKeepsWithinItsBound();
    void unusableFolderIsTold();
    void recordsKeptBesideEntries();
    void contentHashesTellContentApart();
    void trimRemovesOnlyWhatItMade_data();
    void trimRemovesOnlyWhatItMade();
    void entryOverTheBoundIsSkipped();
    void othersFilesAreNotTrusted();
    void foldersOthersCanWriteAreTold_data();
    void foldersOthersCanWriteAreTold();
};

void TestPictureCache::sameOutputWithAndWithoutCache_data() {
    QTest::addColumn<bool>("pngBackground");
    QTest::addColumn<bool>("page");
    QTest::addColumn<unsigned>("workers");
    QTest::addColumn<bool>("optimize");
    QTest::newRow("sheet") << false << false << 0u << false;
    QTest::newRow("sheet, workers") << false << false << 3u << false;
    QTest::newRow("sheet, PNG background") << true << false << 2u << false;
    QTest::newRow("page") << false << true << 2u << false;
    QTest::newRow("sheet, optimised") << false << false << 2u << true;
    QTest::newRow("sheet, PNG background, optimised") << true << false << 0u << true;
}

void TestPictureCache::sameOutputWithAndWithoutCache() {
    QFETCH(bool, pngBackground);
    QFETCH(bool, page);
    QFETCH(unsigned, workers);
    QFETCH(bool, optimize);
    QTemporaryDir dir;
    const ConversionList list = goldenList();
    StyleSheetOptions options;
    options.optimize = optimize;
    options.pngBackground = pngBackground;
    options.pngBackgroundColor = {0x10, 0x20, 0x30};
    options.additionalCss = true;
    options.additionalCssLines = {"margin: 0;"};
    // The data URI's size, and the picture's before and after optimising (--verbose tells them).
    using Sizes = std::vector<std::array<std::size_t, 3>>;
    const auto sizesOf = [](Sizes& sizes) {
        return [&sizes](const EmbeddedPicture& p) {
            sizes.push_back({p.dataUriBytes, p.originalBytes, p.payloadBytes});
        };
    };
    Sizes plainSizes;
    options.embedded = sizesOf(plainSizes);
    const std::string expected = sheet(list, options, workers, page);

    DirectoryPictureCache cache(toStd(dir.filePath(QStringLiteral("cache"))), 64 << 20);
    options.cache = &cache;
    // Filled, then (the fixtures being old) used: both give the same text and sizes.
    for (int round = 0; round < 2; ++round) {
        Sizes sizes;
        options.embedded = sizesOf(sizes);
        const std::string actual = sheet(list, options, workers, page);
        QVERIFY2(actual == expected, firstDifference(expected, actual).c_str());
        QCOMPARE(sizes, plainSizes);
    }
    QCOMPARE(entryFiles(dir.filePath(QStringLiteral("cache"))).size(), std::size_t(14));

    // The other way of optimising: what the cache holds for this one is not used.
    options.optimize = !optimize;
    options.cache = nullptr;
    options.embedded = nullptr;
    const std::string other = sheet(list, options, workers, page);
    options.cache = &cache;
    const std::string otherCached = sheet(list, options, workers, page);
    QVERIFY2(otherCached == other, firstDifference(other, otherCached).c_str());
}

void TestPictureCache::hitSkipsTheChecks() {
    CachedCopy copy("logo.png", "logo.png");
    auto& [dir, image, list, options, cache] = copy;
    // An entry for the file as it is, recorded well after its last change, stands in for it.
    const auto key = PictureCache::KeyOf(image, options);
    QVERIFY(key);
    cache.store(*key, samplePicture(), key->changed + kSecond);
    const std::string text = sheet(list, options, 0);
    QVERIFY(text.find("width:4px;\r\nheight:3px;\r\nbackground-image: "
                      "url(\"data:image/png;base64,eHl6\");") != std::string::npos);
    std::vector<std::string> warnings;
    options.embedded = [&warnings](const EmbeddedPicture& picture) { warnings = picture.warnings; };
    static_cast<void>(sheet(list, options, 2));
    QCOMPARE(warnings, samplePicture().warnings);
    // Without a payload of its own, the entry gives what the checks found, and the file's
    // bytes are embedded.
    CachedPicture checked = samplePicture();
    checked.ownPayload = false;
    checked.payload.clear();
    cache.store(*key, checked, key->changed + kSecond);
    const std::string own =
        QByteArray::fromStdString(ReadWholeFile(image)).toBase64().toStdString();
    QVERIFY(sheet(list, options, 2)
                .find("width:4px;\r\nheight:3px;\r\nbackground-image: "
                      "url(\"data:image/png;base64," +
                      own + "\");") != std::string::npos);
}

void TestPictureCache::changedFileIsNotFound() {
    CachedCopy copy("logo.png", "a.png");
    auto& [dir, image, list, options, cache] = copy;
    static_cast<void>(sheet(list, options, 0));
    // Another picture under the same name and the same old modification time: the change
    // time tells.
    oldCopy(dir, "alpha.png", "a.png");
    StyleSheetOptions plain;
    QCOMPARE(sheet(list, options, 0), sheet(list, plain, 0));
    // Other options are other entries.
    options.pngBackground = true;
    plain.pngBackground = true;
    QCOMPARE(sheet(list, options, 0), sheet(list, plain, 0));
}

void TestPictureCache::racyEntryIsNotTrusted_data() {
    QTest::addColumn<std::int64_t>("modified");
    QTest::addColumn<std::int64_t>("recordedAfter");
    QTest::addColumn<bool>("trusted");
    const std::int64_t fine = 1'700'000'000 * kSecond + 123'456'789;
    const std::int64_t whole = 1'700'000'000 * kSecond;
    QTest::newRow("fine stamps, same moment") << fine << std::int64_t(0) << false;
    QTest::newRow("fine stamps, within a tick") << fine << kSecond / 20 << false;
    QTest::newRow("fine stamps, a second later") << fine << kSecond << true;
    QTest::newRow("whole seconds, one later") << whole << kSecond << false;
    QTest::newRow("whole seconds, three later") << whole << 3 * kSecond << true;
    QTest::newRow("recorded before the change") << fine << -kSecond << false;
}

void TestPictureCache::racyEntryIsNotTrusted() {
    QFETCH(std::int64_t, modified);
    QFETCH(std::int64_t, recordedAfter);
    QFETCH(bool, trusted);
    QTemporaryDir dir;
    PictureCacheKey key{"a.png", 1, 2, 3, modified, modified, "options"};
    DirectoryPictureCache folder(toStd(dir.filePath(QStringLiteral("cache"))), 1 << 20);
    MemoryPictureCache memory;
    for (PictureCache* cache :
         {static_cast<PictureCache*>(&folder), static_cast<PictureCache*>(&memory)}) {
        cache->store(key, samplePicture(), modified + recordedAfter);
        QCOMPARE(bool(cache->find(key)), trusted);
    }
}

void TestPictureCache::damagedOrForeignEntryIsIgnoredAndRewritten_data() {
    QTest::addColumn<int>("damage");
    QTest::newRow("a byte flipped") << 0;
    QTest::newRow("cut short") << 1;
    QTest::newRow("empty") << 2;
    QTest::newRow("another version") << 3;
    QTest::newRow("for another file") << 4;
    QTest::newRow("a folder in its place") << 5;
}

void TestPictureCache::damagedOrForeignEntryIsIgnoredAndRewritten() {
    QFETCH(int, damage);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cache"));
    DirectoryPictureCache cache(toStd(folder), 1 << 20);
    const PictureCacheKey key{"a.png", 1, 2, 3, kSecond / 2, kSecond / 2, "options"};
    cache.store(key, samplePicture(), 10 * kSecond);
    QVERIFY(cache.find(key));
    const std::string entry = entryFiles(folder).at(0);
    std::string bytes = ReadWholeFile(entry);
    switch (damage) {
    case 0:
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        break;
    case 1:
        bytes.resize(bytes.size() - 5);
        break;
    case 2:
        bytes.clear();
        break;
    case 3:
        bytes[bytes.find("CACHE ") + 6] = '9';
        break;
    case 4: {
        // A whole entry, for a file of another inode that happens to share the name.
        PictureCacheKey other = key;
        other.size = 4;
        cache.store(other, samplePicture(), 10 * kSecond);
        bytes = ReadWholeFile(entry);
        break;
    }
    default:
        break;
    }
    if (damage == 5) {
        QVERIFY(QFile::remove(QString::fromStdString(entry)));
        QVERIFY(QDir().mkdir(QString::fromStdString(entry)));
    } else {
        WriteWholeFile(entry, bytes);
    }
    QVERIFY(!cache.find(key));
    cache.store(key, samplePicture(), 10 * kSecond);
    const auto found = cache.find(key);
    if (damage == 5) {
        // Not ours to remove: the entry stays unused, and nothing fails.
        QVERIFY(!found);
        return;
    }
    QVERIFY(found);
    QCOMPARE(found->payload, samplePicture().payload);
    QVERIFY(found->ownPayload);
    QCOMPARE(found->warnings, samplePicture().warnings);
    QCOMPARE(found->size, (PictureSize{4, 3}));
    QVERIFY(found->fileHash == HashContent("abc"));
    QCOMPARE(entryFiles(folder).size(), std::size_t(1));
}

void TestPictureCache::trimRemovesOldestFirst() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cache"));
    CachedPicture picture = samplePicture();
    picture.payload.assign(3000, 'A');
    std::vector<PictureCacheKey> keys;
    {
        DirectoryPictureCache cache(toStd(folder), 1 << 20);
        for (int i = 0; i < 5; ++i) {
            keys.push_back({"p" + std::to_string(i), 1, 2, 3, kSecond, kSecond, "o"});
            cache.store(keys.back(), picture, 10 * kSecond);
        }
    }
    // Used in the order 1, 3, 0, 4, 2: 1 is the oldest.
    const std::vector<std::string> files = entryFiles(folder);
    QCOMPARE(files.size(), std::size_t(5));
    DirectoryPictureCache cache(toStd(folder), std::uint64_t(3) * 3250);
    int age = 100;
    for (const int i : {1, 3, 0, 4, 2}) {
        for (const std::string& file : files) {
            if (ReadWholeFile(file).find(keys[std::size_t(i)].path) != std::string::npos) {
                const utimbuf times{std::time(nullptr) - age, std::time(nullptr) - age};
                ::utime(file.c_str(), &times);
            }
        }
        age -= 10;
    }
    // A temporary file of a run killed long ago goes too; a recent one may still be written.
    const std::string stale = toStd(folder) + "/.tmp-0ldAbc";
    const std::string fresh = toStd(folder) + "/.tmp-n3wXyz";
    WriteWholeFile(stale, "EMBEDORA PICTURE CACHE");
    WriteWholeFile(fresh, "EMBEDORA PICTURE CACHE");
    const utimbuf longAgo{std::time(nullptr) - 7200, std::time(nullptr) - 7200};
    ::utime(stale.c_str(), &longAgo);
    cache.trim();
    QCOMPARE(entryFiles(folder).size(), std::size_t(3 + 1));
    QVERIFY(!QFile::exists(QString::fromStdString(stale)));
    QVERIFY(QFile::exists(QString::fromStdString(fresh)));
    QVERIFY(!cache.find(keys[1]));
    QVERIFY(!cache.find(keys[3]));
    for (const int i : {0, 4, 2})
        QVERIFY(cache.find(keys[std::size_t(i)]));
}

void TestPictureCache::memoryCacheKeepsWithinItsBound() {
    CachedPicture picture = samplePicture();
    picture.payload.assign(3000, 'A');
    MemoryPictureCache cache(10000);
    std::vector<PictureCacheKey> keys;
    for (int i = 0; i < 4; ++i) {
        keys.push_back({"p" + std::to_string(i), 1, 2, 3, kSecond, kSecond, "o"});
        cache.store(keys.back(), picture, 10 * kSecond);
        if (i == 1)
            QVERIFY(cache.find(keys[0])); // 0 used after 1: 1 goes first
    }
    QVERIFY(cache.find(keys[0]));
    QVERIFY(!cache.find(keys[1]));
    QVERIFY(cache.find(keys[2]));
    QVERIFY(cache.find(keys[3]));
}

void TestPictureCache::unusableFolderIsTold() {
    QTemporaryDir dir;
    const std::string file = toStd(dir.filePath(QStringLiteral("file")));
    WriteWholeFile(file, "x");
    // The folder, or the part of its path, that is not a folder is named as such.
    const std::vector<std::array<std::string, 3>> cases = {
        {file, "Unable to use \"" + file + "\" as the cache folder", "it is not a folder"},
        {file + "/sub", "Unable to create the cache folder \"" + file + "/sub\"",
         "\"" + file + "\" is not a folder"},
    };
    for (const auto& [folder, message, reason] : cases) {
        try {
            DirectoryPictureCache cache(folder, 1 << 20);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(std::string(e.what()), message);
            QCOMPARE(e.reason(), reason);
        }
    }
}

// Records are found under their own name only, whole; a damaged one is none, and replaced.
void TestPictureCache::recordsKeptBesideEntries() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cache"));
    DirectoryPictureCache cache(toStd(folder), 1 << 20);
    QVERIFY(!cache.findRecord("/out.css"));
    cache.storeRecord("/out.css", std::string("one\0two", 7));
    cache.storeRecord("/other.css", "other");
    QVERIFY(cache.findRecord("/out.css") == std::optional<std::string>(std::string("one\0two", 7)));
    QVERIFY(cache.findRecord("/other.css") == std::optional<std::string>("other"));
    QVERIFY(!cache.findRecord("/out.css2"));
    cache.storeRecord("/out.css", "three");
    QVERIFY(cache.findRecord("/out.css") == std::optional<std::string>("three"));
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const std::string file = toStd(QDir(folder).filePath(name));
        std::string bytes = ReadWholeFile(file);
        if (bytes.find("three") == std::string::npos)
            continue;
        bytes[bytes.find("three")] = 'T';
        WriteWholeFile(file, bytes);
    }
    QVERIFY(!cache.findRecord("/out.css"));
    QVERIFY(cache.findRecord("/other.css") == std::optional<std::string>("other"));
    cache.storeRecord("/out.css", "four");
    QVERIFY(cache.findRecord("/out.css") == std::optional<std::string>("four"));
    // trim() counts them with the entries.
    DirectoryPictureCache(toStd(folder), 0).trim();
    QVERIFY(QDir(folder).isEmpty());
}

void TestPictureCache::contentHashesTellContentApart() {
    QVERIFY(HashContent("") == HashContent(""));
    QVERIFY(!(HashContent("a") == HashContent("b")));
    ContentHasher pieces;
    pieces.add("ab");
    pieces.add("c");
    QVERIFY(pieces.finish() == HashContent("abc"));
    // Fields keep their bounds: "ab", "c" is not "a", "bc".
    ContentHasher first;
    first.field("ab");
    first.field("c");
    ContentHasher second;
    second.field("a");
    second.field("bc");
    QVERIFY(!(first.finish() == second.finish()));
}

namespace {

// A file in the cache folder beside the cache's own: whether the clean-up may take it.
enum class Kind {
    File,    // a regular file of the given content
    Fifo,    // a named pipe
    Symlink, // a link to a file of ours outside the folder
};

// A user nobody logs in as: root can give files to it, as if that user had written them.
constexpr uid_t kOtherUser = 65534;

} // namespace

void TestPictureCache::trimRemovesOnlyWhatItMade_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("old"); // two hours old, past any run still writing it
    QTest::addColumn<bool>("othersFile");
    QTest::addColumn<bool>("removed");
    const QByteArray entryMark("EMBEDORA PICTURE CACHE 2\n");
    const QByteArray recordMark("EMBEDORA CACHE RECORD 1\n");
    // Temporary files: our exact pattern (".tmp-" and six letters or digits) and a content that
    // starts as ours, or none yet.
    QTest::newRow("our temporary, empty")
        << QStringLiteral("/.tmp-a1B2c3") << Kind::File << QByteArray() << true << false << true;
    QTest::newRow("our temporary, an entry begun") << QStringLiteral("/.tmp-Z9y8x7") << Kind::File
                                                   << entryMark + "xx" << true << false << true;
    QTest::newRow("our temporary, a record begun") << QStringLiteral("/.tmp-Q0q0q0") << Kind::File
                                                   << recordMark.left(10) << true << false << true;
    QTest::newRow("our temporary, recent")
        << QStringLiteral("/.tmp-q1w2e3") << Kind::File << QByteArray() << false << false << false;
    QTest::newRow("a name like a temporary, too short")
        << QStringLiteral("/.tmp-old") << Kind::File << QByteArray() << true << false << false;
    QTest::newRow("a name like a temporary, too long")
        << QStringLiteral("/.tmp-abcdefg") << Kind::File << QByteArray() << true << false << false;
    QTest::newRow("a name like a temporary, not letters")
        << QStringLiteral("/.tmp-ab.cde") << Kind::File << QByteArray() << true << false << false;
    QTest::newRow("our temporary's name, someone's notes")
        << QStringLiteral("/.tmp-ABC123") << Kind::File << QByteArray("my notes\n") << true << false
        << false;
    QTest::newRow("our temporary's name, another user's")
        << QStringLiteral("/.tmp-r4t5y6") << Kind::File << QByteArray() << true << true << false;
    // Entries and records past the bound (0): ours go, the rest stays.
    QTest::newRow("an entry's name, someone's file")
        << QStringLiteral("/0123456789abcdef.pic") << Kind::File << QByteArray("not ours") << true
        << false << false;
    QTest::newRow("a record's name, someone's file")
        << QStringLiteral("/fedcba9876543210.out") << Kind::File << QByteArray("not ours either")
        << true << false << false;
    QTest::newRow("an entry of an older layout")
        << QStringLiteral("/0123456789abcdef.pic") << Kind::File
        << QByteArray("EMBEDORA PICTURE CACHE 1\nold") << true << false << true;
    QTest::newRow("an entry cut short at its mark")
        << QStringLiteral("/0123456789abcdef.pic") << Kind::File << entryMark.left(6) << true
        << false << true;
    QTest::newRow("a record's mark on an entry's name")
        << QStringLiteral("/0123456789abcdef.pic") << Kind::File << recordMark << true << false
        << false;
    QTest::newRow("an entry with another user's name on it")
        << QStringLiteral("/0123456789abcdef.pic") << Kind::File << entryMark << true << true
        << false;
    QTest::newRow("an entry's name, upper case")
        << QStringLiteral("/0123456789ABCDEF.pic") << Kind::File << entryMark << true << false
        << false;
    QTest::newRow("an entry's name, a pipe")
        << QStringLiteral("/0123456789abcdef.pic") << Kind::Fifo << QByteArray() << true << false
        << false;
    QTest::newRow("an entry's name, a link")
        << QStringLiteral("/0123456789abcdef.pic") << Kind::Symlink << entryMark << true << false
        << false;
    QTest::newRow("a file of the user's") << QStringLiteral("/keep.txt") << Kind::File
                                          << QByteArray("mine") << true << false << false;
}

// The clean-up takes only what the cache can prove it made: temporary files of its exact
// pattern and entries whose mark it knows, the user's own. Whatever else is in the folder is
// left alone, even a file that only looks like an entry, and even when the folder is over its
// bound.
void TestPictureCache::trimRemovesOnlyWhatItMade() {
    QFETCH(QString, name);
    QFETCH(Kind, kind);
    QFETCH(QByteArray, content);
    QFETCH(bool, old);
    QFETCH(bool, othersFile);
    QFETCH(bool, removed);
    if (othersFile && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cache"));
    DirectoryPictureCache cache(toStd(folder), 1 << 20);
    cache.store({"p", 1, 2, 3, kSecond, kSecond, "o"}, samplePicture(), 10 * kSecond);
    cache.storeRecord("/out.css", "record");
    QCOMPARE(entryFiles(folder).size(), std::size_t(2));
    const std::string file = toStd(folder + name);
    switch (kind) {
    case Kind::File:
        WriteWholeFile(file, content.toStdString());
        break;
    case Kind::Fifo:
        QCOMPARE(::mkfifo(file.c_str(), 0600), 0);
        break;
    case Kind::Symlink: {
        const std::string target = toStd(dir.filePath(QStringLiteral("outside.pic")));
        WriteWholeFile(target, content.toStdString());
        QCOMPARE(::symlink(target.c_str(), file.c_str()), 0);
        break;
    }
    }
    if (othersFile)
        QCOMPARE(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    if (old) {
        const timespec twoHoursAgo{std::time(nullptr) - 7200, 0};
        const timespec times[2] = {twoHoursAgo, twoHoursAgo};
        QCOMPARE(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    DirectoryPictureCache(toStd(folder), 0).trim();
    struct stat status {};
    QCOMPARE(::lstat(file.c_str(), &status) != 0, removed);
    // Its own entry and record go in any case: the folder is over its bound of 0.
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                              QDir::NoDotAndDotDot);
    QCOMPARE(left, removed ? QStringList() : QStringList{name.mid(1)});
    if (kind == Kind::File && !removed)
        QCOMPARE(QByteArray::fromStdString(ReadWholeFile(file)), content);
    if (kind == Kind::Symlink)
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("outside.pic"))));
}

// An entry larger than the folder's bound is one this cache never writes: it is skipped
// without being read, however well-formed.
void TestPictureCache::entryOverTheBoundIsSkipped() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cache"));
    const PictureCacheKey key{"a.png", 1, 2, 3, kSecond, kSecond, "options"};
    CachedPicture large = samplePicture();
    large.payload.assign(std::size_t(2) << 20, 'A');
    DirectoryPictureCache(toStd(folder), 64 << 20).store(key, large, 10 * kSecond);
    DirectoryPictureCache(toStd(folder), 64 << 20).storeRecord("/out.css", large.payload);
    QVERIFY(DirectoryPictureCache(toStd(folder), 64 << 20).find(key));
    DirectoryPictureCache small(toStd(folder), 1 << 20);
    QVERIFY(!small.find(key));
    QVERIFY(!small.findRecord("/out.css"));
    // Nor is one written past it.
    DirectoryPictureCache(toStd(folder), 0).trim();
    small.store(key, large, 10 * kSecond);
    small.storeRecord("/out.css", large.payload);
    QVERIFY(QDir(folder).isEmpty());
}

// In a folder other users write too, an entry or record one of them made (a well-formed one,
// for the very file and options) is never taken for the running user's, nor replaced.
void TestPictureCache::othersFilesAreNotTrusted() {
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cache"));
    DirectoryPictureCache cache(toStd(folder), 1 << 20);
    const PictureCacheKey key{"a.png", 1, 2, 3, kSecond, kSecond, "options"};
    cache.store(key, samplePicture(), 10 * kSecond);
    cache.storeRecord("/out.css", "planted");
    QVERIFY(cache.find(key));
    QVERIFY(cache.findRecord("/out.css"));
    const std::vector<std::string> files = entryFiles(folder);
    std::vector<std::string> planted;
    for (const std::string& file : files) {
        QCOMPARE(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
        planted.push_back(ReadWholeFile(file));
    }
    QVERIFY(!cache.find(key));
    QVERIFY(!cache.findRecord("/out.css"));
    CachedPicture mine = samplePicture();
    mine.payload = "mine";
    cache.store(key, mine, 10 * kSecond);
    cache.storeRecord("/out.css", "mine");
    QVERIFY(!cache.find(key));
    QVERIFY(!cache.findRecord("/out.css"));
    QCOMPARE(entryFiles(folder), files);
    for (std::size_t i = 0; i < files.size(); ++i)
        QCOMPARE(ReadWholeFile(files[i]), planted[i]);
}

void TestPictureCache::foldersOthersCanWriteAreTold_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("othersFolder");
    QTest::addColumn<bool>("othersCanWrite");
    QTest::newRow("the user's only") << 0700 << false << false;
    QTest::newRow("others may read") << 0755 << false << false;
    QTest::newRow("the group may write") << 0770 << false << true;
    QTest::newRow("anyone may write") << 0777 << false << true;
    QTest::newRow("anyone may write, sticky") << 01777 << false << true;
    QTest::newRow("another user's") << 0700 << true << true;
}

// A cache folder others can write is a shared one: the CLI warns of it. Made by the cache
// itself, it is the user's alone, whatever the umask.
void TestPictureCache::foldersOthersCanWriteAreTold() {
    QFETCH(int, mode);
    QFETCH(bool, othersFolder);
    QFETCH(bool, othersCanWrite);
    if (othersFolder && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    QTemporaryDir dir;
    const mode_t umask = ::umask(0);
    const bool sharedWhenMade =
        DirectoryPictureCache(toStd(dir.filePath(QStringLiteral("made/cache"))), 1 << 20)
            .othersCanWrite() ||
        DirectoryPictureCache(toStd(dir.filePath(QStringLiteral("made/slash/"))), 1 << 20)
            .othersCanWrite();
    ::umask(umask);
    QVERIFY(!sharedWhenMade);
    const std::string folder = toStd(dir.filePath(QStringLiteral("cache")));
    QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
    QCOMPARE(::chmod(folder.c_str(), mode_t(mode)), 0);
    if (othersFolder)
        QCOMPARE(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    QCOMPARE(DirectoryPictureCache(folder, 1 << 20).othersCanWrite(), othersCanWrite);
}

QTEST_GUILESS_MAIN(TestPictureCache)
#include "picture_cache_test.moc"
