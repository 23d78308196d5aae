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
#include <sys/stat.h>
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
    const std::string stale = toStd(folder) + "/.tmp-old";
    const std::string fresh = toStd(folder) + "/.tmp-new";
    WriteWholeFile(stale, "x");
    WriteWholeFile(fresh, "x");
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

QTEST_GUILESS_MAIN(TestPictureCache)
#include "picture_cache_test.moc"
