/*
 * Keeps the entries in order and tells one optional observer of changes. Methods that move rows
 * announce the change, alter the vector and then confirm it, so the observer can still read the
 * old rows at the first call. Marks and paths go through setField, which reports after the change.
 * A batch holds none of these calls back; it just brackets them.
 */
#include "core/sheet/conversion_list.h"

#include "codecs/error.h"

#include <utility>

namespace embedora {

ConversionList::ConversionList(std::vector<ConversionEntry> entries)
    : m_entries(std::move(entries)) {}

// The update depth isn't copied either: a copy made during a batch starts outside one.
ConversionList::ConversionList(const ConversionList& other) : m_entries(other.m_entries) {}

// This list keeps its own observer and update depth; the observer sees a full reset.
ConversionList& ConversionList::operator=(const ConversionList& other) {
    if (this == &other)
        return *this;
    if (m_observer)
        m_observer->aboutToReset();
    m_entries = other.m_entries;
    if (m_observer)
        m_observer->reset();
    return *this;
}

void ConversionList::checkIndex(int index) const {
    if (index < 0 || index >= Count())
        throw Error("List index out of bounds (" + std::to_string(index) + ")");
}

const ConversionEntry& ConversionList::EntryAt(int index) const {
    checkIndex(index);
    return m_entries[static_cast<std::size_t>(index)];
}

void ConversionList::Append(const std::string& path) {
    const int row = Count();
    if (m_observer)
        m_observer->aboutToInsert(row, row);
    m_entries.push_back({path, EntryMark::Normal});
    if (m_observer)
        m_observer->inserted();
}

void ConversionList::Append(const std::vector<std::string>& paths) {
    // Without rows to add, the last row announced would lie before the first. With 3 entries, two
    // paths are announced as rows 3 to 4.
    if (paths.empty())
        return;
    const int first = Count();
    if (m_observer)
        m_observer->aboutToInsert(first, first + static_cast<int>(paths.size()) - 1);
    m_entries.reserve(m_entries.size() + paths.size());
    for (const std::string& path : paths)
        m_entries.push_back({path, EntryMark::Normal});
    if (m_observer)
        m_observer->inserted();
}

template <typename T>
void ConversionList::setField(int index, T ConversionEntry::*field, const T& value) {
    checkIndex(index);
    T& current = m_entries[static_cast<std::size_t>(index)].*field;
    if (current == value)
        return;
    current = value;
    if (m_observer)
        m_observer->changed(index);
}

void ConversionList::SetMark(int index, EntryMark mark) {
    setField(index, &ConversionEntry::Mark, mark);
}

void ConversionList::SetPath(int index, const std::string& path) {
    setField(index, &ConversionEntry::Path, path);
}

void ConversionList::RemoveAt(int index) {
    // Checked before the announcement, so that a bad index throws without leaving the observer
    // waiting for removed().
    checkIndex(index);
    if (m_observer)
        m_observer->aboutToRemove(index, index);
    m_entries.erase(m_entries.begin() + index);
    if (m_observer)
        m_observer->removed();
}

void ConversionList::Clear() {
    if (m_entries.empty())
        return;
    if (m_observer)
        m_observer->aboutToReset();
    m_entries.clear();
    if (m_observer)
        m_observer->reset();
}

void ConversionList::BeginUpdate() {
    if (m_updateDepth++ == 0 && m_observer)
        m_observer->batchBegin();
}

void ConversionList::EndUpdate() {
    // An end without a begin is ignored, which keeps the depth from going below zero.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0 && m_observer)
        m_observer->batchEnd();
}

} // namespace embedora
