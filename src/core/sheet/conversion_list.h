#pragma once

#include <string>
#include <vector>

namespace embedora {

// The mark is also the index of the icon shown beside the entry, hence the gaps.
enum class EntryMark { Normal = 0, Missing = 1, NameWarning = 4 };

struct ConversionEntry {
    std::string Path; // UTF-8, exactly as delivered by the adding operation
    EntryMark Mark = EntryMark::Normal;

    friend bool operator==(const ConversionEntry&, const ConversionEntry&) = default;
};

// Change notifications in the order a Qt item model needs them: every change that moves rows is
// announced before and confirmed after; marks and paths changed in place report the row.
// Batch begin/end bracket the outermost BeginUpdate/EndUpdate pair.
class ConversionListObserver {
public:
    virtual ~ConversionListObserver() = default;
    virtual void aboutToInsert(int first, int last) {
        (void)first;
        (void)last;
    }
    virtual void inserted() {}
    virtual void aboutToRemove(int first, int last) {
        (void)first;
        (void)last;
    }
    virtual void removed() {}
    virtual void changed(int index) { (void)index; }
    virtual void aboutToReset() {}
    virtual void reset() {}
    virtual void batchBegin() {}
    virtual void batchEnd() {}
};

// The ordered list of image files an export works on. Duplicates are allowed and nothing reorders
// it. Selection belongs to the view. An index out of range throws embedora::Error.
class ConversionList {
public:
    ConversionList() = default;
    explicit ConversionList(std::vector<ConversionEntry> entries);
    // Copies (snapshots for a generator) take the entries, never the observer.
    ConversionList(const ConversionList& other);
    ConversionList& operator=(const ConversionList& other);

    void setObserver(ConversionListObserver* observer) { m_observer = observer; }
    [[nodiscard]] ConversionListObserver* observer() const { return m_observer; }

    [[nodiscard]] int Count() const { return static_cast<int>(m_entries.size()); }
    [[nodiscard]] const ConversionEntry& EntryAt(int index) const;
    [[nodiscard]] const std::vector<ConversionEntry>& entries() const { return m_entries; }

    void Append(const std::string& path);
    void Append(const std::vector<std::string>& paths); // one insertion for the whole batch
    void SetMark(int index, EntryMark mark);
    void SetPath(int index, const std::string& path);
    void RemoveAt(int index);
    void Clear();

    // Brackets may nest; only the outermost pair reaches the observer. Always paired.
    void BeginUpdate();
    void EndUpdate();
    [[nodiscard]] bool updating() const { return m_updateDepth > 0; }

    // BeginUpdate/EndUpdate for a scope, also when it is left by an exception.
    class UpdateBatch {
    public:
        explicit UpdateBatch(ConversionList& list) : m_list(list) { m_list.BeginUpdate(); }
        ~UpdateBatch() { m_list.EndUpdate(); }
        UpdateBatch(const UpdateBatch&) = delete;
        UpdateBatch& operator=(const UpdateBatch&) = delete;

    private:
        ConversionList& m_list;
    };

private:
    void checkIndex(int index) const;
    // Sets one field of an entry; the observer hears of it only when the value changes.
    template <typename T> void setField(int index, T ConversionEntry::*field, const T& value);

    std::vector<ConversionEntry> m_entries;
    ConversionListObserver* m_observer = nullptr;
    int m_updateDepth = 0;
};

} // namespace embedora
