/*
 * Checks how ConversionList edits its entries, reports changes to its observer and guards its
 * indexes. LoggingObserver turns each callback into a line of text, and the tests compare the
 * whole log, so a missing, extra or misplaced call shows up. Insertions, removals and resets are
 * reported in pairs, with the old count in the first call and the new one in the second.
 */
#include "codecs/error.h"
#include "core/sheet/conversion_list.h"
#include "core_support.h"

#include <QTest>

using namespace embedora;

namespace {

// Logs every notification, and checks that the list already (or still) has the announced size.
class LoggingObserver : public ConversionListObserver {
public:
    // Keeps a reference just to read the count. The observer hears nothing until it is also passed
    // to setObserver.
    explicit LoggingObserver(const ConversionList& list) : m_list(list) {}
    // Both indexes are inclusive and name the places the new entries will take: adding two to a
    // list of one logs 1-2 with count 1.
    void aboutToInsert(int first, int last) override {
        log.push_back("aboutToInsert " + std::to_string(first) + "-" + std::to_string(last) +
                      " count " + std::to_string(m_list.Count()));
    }
    void inserted() override { log.push_back("inserted count " + std::to_string(m_list.Count())); }
    // The indexes are those before the removal, so the count still includes the entries about to
    // go.
    void aboutToRemove(int first, int last) override {
        log.push_back("aboutToRemove " + std::to_string(first) + "-" + std::to_string(last) +
                      " count " + std::to_string(m_list.Count()));
    }
    void removed() override { log.push_back("removed count " + std::to_string(m_list.Count())); }
    void changed(int index) override { log.push_back("changed " + std::to_string(index)); }
    void aboutToReset() override {
        log.push_back("aboutToReset count " + std::to_string(m_list.Count()));
    }
    void reset() override { log.push_back("reset count " + std::to_string(m_list.Count())); }
    void batchBegin() override { log.push_back("batchBegin"); }
    void batchEnd() override { log.push_back("batchEnd"); }

    // Public so that a test can compare it, and clear it once its setup is done.
    std::vector<std::string> log;

private:
    const ConversionList& m_list;
};

// Leaves the marks out, so that order and duplicates can be compared in one step.
std::vector<std::string> paths(const ConversionList& list) {
    std::vector<std::string> result;
    for (const ConversionEntry& entry : list.entries())
        result.push_back(entry.Path);
    return result;
}

} // namespace

class TestConversionList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editsKeepOrderAndDuplicates();
    void observerSeesEveryChangeInOrder();
    void unchangedValuesAndEmptyClearReportNothing();
    void batchesNestAndSurviveExceptions();
    void indexOutOfRangeThrows();
    void copiesTakeEntriesButNotObserver();
};

void TestConversionList::editsKeepOrderAndDuplicates() {
    ConversionList list;
    QCOMPARE(list.Count(), 0);
    list.Append("/img/a.png");
    list.Append("/img/b.png");
    list.Append("/img/a.png");
    // The outer parentheses keep the macro from taking the commas inside the braces as separators
    // between its own arguments.
    QCOMPARE(paths(list), (std::vector<std::string>{"/img/a.png", "/img/b.png", "/img/a.png"}));
    QCOMPARE(list.EntryAt(2).Mark, EntryMark::Normal);

    list.SetMark(1, EntryMark::NameWarning);
    list.SetPath(1, "C:\\x\\B.PNG");
    // SetPath replaces the path alone, so the mark set just before it is still there.
    QCOMPARE(list.EntryAt(1), (ConversionEntry{"C:\\x\\B.PNG", EntryMark::NameWarning}));

    list.RemoveAt(1); // the third moves up
    QCOMPARE(paths(list), (std::vector<std::string>{"/img/a.png", "/img/a.png"}));
    list.Append(std::vector<std::string>{"c.gif", "d.gif"});
    QCOMPARE(list.Count(), 4);
    QCOMPARE(list.EntryAt(3).Path, std::string("d.gif"));
    list.Clear();
    QCOMPARE(list.Count(), 0);
    // The numbers behind the marks are pinned too, so a new or moved enumerator must not shift
    // them.
    QCOMPARE(static_cast<int>(EntryMark::Missing), 1);
    QCOMPARE(static_cast<int>(EntryMark::NameWarning), 4);
}

void TestConversionList::observerSeesEveryChangeInOrder() {
    ConversionList list;
    LoggingObserver observer(list);
    list.setObserver(&observer);
    list.Append("a.png");
    // A vector is announced as one insertion of the range 1-2, not entry by entry.
    list.Append(std::vector<std::string>{"b.png", "c.png"});
    list.SetMark(2, EntryMark::Missing);
    list.SetPath(0, "z.png");
    list.RemoveAt(1);
    // Clearing is reported as a reset and not as the removal of 0-1.
    list.Clear();
    QCOMPARE(observer.log, (std::vector<std::string>{
                               "aboutToInsert 0-0 count 0",
                               "inserted count 1",
                               "aboutToInsert 1-2 count 1",
                               "inserted count 3",
                               "changed 2",
                               "changed 0",
                               "aboutToRemove 1-1 count 3",
                               "removed count 2",
                               "aboutToReset count 2",
                               "reset count 0",
                           }));
}

void TestConversionList::unchangedValuesAndEmptyClearReportNothing() {
    ConversionList list;
    LoggingObserver observer(list);
    list.setObserver(&observer);
    // Neither call changes an empty list, so not even a pair of calls around nothing may be
    // logged.
    list.Clear();
    list.Append(std::vector<std::string>{});
    QVERIFY(observer.log.empty());
    list.Append("a.png");
    observer.log.clear();
    // Normal is the mark that Append gave the entry, so this call and the next set what is already
    // there.
    list.SetMark(0, EntryMark::Normal);
    list.SetPath(0, "a.png");
    QVERIFY(observer.log.empty());
}

void TestConversionList::batchesNestAndSurviveExceptions() {
    ConversionList list;
    LoggingObserver observer(list);
    list.setObserver(&observer);
    list.BeginUpdate();
    // Nesting is counted and only the outermost pair is reported. The inner begin and end leave no
    // line in the log, and updating stays true until the outer end.
    list.BeginUpdate();
    list.EndUpdate();
    QVERIFY(list.updating());
    list.EndUpdate();
    list.EndUpdate(); // unpaired: ignored
    QVERIFY(!list.updating());
    // The list is empty, so SetMark throws. Unwinding destroys the batch, which has to end the
    // update and so gives the second batchEnd in the log.
    try {
        ConversionList::UpdateBatch batch(list);
        list.SetMark(5, EntryMark::Missing);
    } catch (const Error&) {
    }
    QVERIFY(!list.updating());
    QCOMPARE(observer.log,
             (std::vector<std::string>{"batchBegin", "batchEnd", "batchBegin", "batchEnd"}));
}

void TestConversionList::indexOutOfRangeThrows() {
    ConversionList list;
    list.Append("a.png");
    // With one entry, 0 is the sole valid index, and these are its neighbours on either side.
    for (const int index : {-1, 1}) {
        try {
            (void)list.EntryAt(index);
            // Records the failure and returns from the test, so a call that does not throw cannot
            // pass unnoticed.
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(std::string(error.what()),
                     "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
    QVERIFY_THROWS_EXCEPTION(Error, list.RemoveAt(1));
    QVERIFY_THROWS_EXCEPTION(Error, list.SetMark(1, EntryMark::Missing));
    QVERIFY_THROWS_EXCEPTION(Error, list.SetPath(-1, "x"));
    // The rejected calls must not have changed the list.
    QCOMPARE(list.Count(), 1);
}

void TestConversionList::copiesTakeEntriesButNotObserver() {
    ConversionList list;
    LoggingObserver observer(list);
    list.setObserver(&observer);
    list.Append("a.png");
    ConversionList snapshot(list);
    // A copy starts without an observer, so edits to the snapshot are not reported to the one
    // watching the original.
    QCOMPARE(snapshot.observer(), nullptr);
    QCOMPARE(paths(snapshot), paths(list));
    snapshot.Append("b.png");
    QCOMPARE(list.Count(), 1);

    observer.log.clear();
    list = snapshot; // the observed list announces the replacement as a reset
    // Assignment replaces the entries but keeps the target's own observer, although the snapshot
    // has none.
    QCOMPARE(list.observer(), &observer);
    QCOMPARE(list.Count(), 2);
    QCOMPARE(observer.log, (std::vector<std::string>{"aboutToReset count 1", "reset count 2"}));
}

QTEST_GUILESS_MAIN(TestConversionList)
#include "conversion_list_test.moc"
