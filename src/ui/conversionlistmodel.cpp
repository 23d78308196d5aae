/*
 * Presents a ConversionList to Qt views and, in retina mode, shows each partner picture below the
 * picture it belongs to. The model registers as the list's observer, and the list's calls before
 * and after a change become Qt's begin and end calls. With pairs off, row and entry numbers are
 * the same. With pairs on, m_entryOfRow and m_rowOfEntry translate between them and must stay
 * inverse to each other, while m_density and m_warnings are indexed by entry. Inserts and removals
 * first keep these tables in step, then arrange computes the sets again.
 */
#include "ui/internal/conversionlistmodel.h"

#include "core/sheet/stylesheet.h"
#include "ui/icons.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <functional>

namespace embedora {

ConversionListModel::ConversionListModel(ConversionList& list, QObject* parent)
    : QAbstractListModel(parent), m_list(list), m_icons(icons::IcoList()) {
    m_list.setObserver(this);
}

ConversionListModel::~ConversionListModel() {
    // Unregisters only itself, so an observer set later stays in place. The list is held by
    // reference and must still exist here.
    if (m_list.observer() == this)
        m_list.setObserver(nullptr);
}

int ConversionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_list.Count();
}

int ConversionListModel::entryAt(int row) const {
    // With pairs off, or for a row outside the table, the number passes through unchanged.
    if (!m_retina || row < 0 || row >= int(m_entryOfRow.size()))
        return row;
    return m_entryOfRow[std::size_t(row)];
}

int ConversionListModel::rowOf(int entry) const {
    if (!m_retina || entry < 0 || entry >= int(m_rowOfEntry.size()))
        return entry;
    return m_rowOfEntry[std::size_t(entry)];
}

QVariant ConversionListModel::data(const QModelIndex& index, int role) const {
    // Invalid indexes are turned away first, because the lookups below use the row without a check
    // of their own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int at = entryAt(index.row());
    const ConversionEntry& entry = m_list.EntryAt(at);
    // The pair tables are not kept up to date while pairs are off, so they are read only in retina
    // mode. Density 0 means the entry is no partner.
    const unsigned density = m_retina ? m_density[std::size_t(at)] : 0;
    const QString path = QString::fromStdString(entry.Path);
    switch (role) {
    case Qt::DisplayRole:
        // Indented under its 1x picture, with the density it serves.
        return density ? QString(QStringLiteral("      @%1x  ").arg(density) + path) : path;
    case Qt::ToolTipRole:
        if (m_retina && !m_warnings[std::size_t(at)].empty())
            return QString::fromStdString(m_warnings[std::size_t(at)]);
        if (density)
            return QString(path +
                           QStringLiteral("\n(the %1x picture of the rule above)").arg(density));
        return path;
    case Qt::BackgroundRole:
        // A tint ties a partner to its set at a glance.
        if (density)
            return QBrush(QColor(0xDD, 0xE9, 0xF7));
        return {};
    case DensityRole:
        return density;
    case Qt::DecorationRole: {
        // A mark without a picture in the icon list gives an empty value, and the row shows no
        // icon.
        const auto mark = static_cast<int>(entry.Mark);
        return mark >= 0 && mark < m_icons.size() ? QVariant(m_icons[mark]) : QVariant();
    }
    default:
        return {};
    }
}

Qt::ItemFlags ConversionListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ConversionListModel::setRetinaPairs(bool on) {
    // Setting the same mode again must not reset the model, since a reset makes views drop their
    // selection and current row.
    if (on == m_retina)
        return;
    beginResetModel();
    m_retina = on;
    // The tables are built before endResetModel, because views read the rows again as soon as it
    // signals.
    if (m_retina)
        pair();
    endResetModel();
}

// Computes the row order anew from the whole list. Suppose entries 1 and 3 join entry 0 with
// densities 3 and 2, and entry 2 stands alone. Then partners[0] is sorted to 3, 1, m_entryOfRow
// becomes 0, 3, 1, 2 and m_rowOfEntry becomes 0, 2, 3, 1.
void ConversionListModel::pair() {
    const auto count = std::size_t(m_list.Count());
    StyleSheetOptions options;
    options.retina = true;
    const RetinaSets sets = FindRetinaSets(m_list, options, &m_sizes);
    m_density.assign(count, 0);
    m_warnings = sets.warnings;
    std::vector<std::vector<int>> partners(count);
    for (std::size_t i = 0; i < count; ++i)
        if (const auto& join = sets.joins[i]) {
            partners[std::size_t(join->base)].push_back(int(i));
            m_density[i] = join->density;
        }
    m_entryOfRow.clear();
    m_rowOfEntry.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // A partner gets its row when its base is visited, so it is passed over here; otherwise it
        // would appear twice.
        if (m_density[i])
            continue;
        m_rowOfEntry[i] = int(m_entryOfRow.size());
        m_entryOfRow.push_back(int(i));
        std::sort(partners[i].begin(), partners[i].end(), [this](int a, int b) {
            return m_density[std::size_t(a)] < m_density[std::size_t(b)];
        });
        for (const int partner : partners[i]) {
            m_rowOfEntry[std::size_t(partner)] = int(m_entryOfRow.size());
            m_entryOfRow.push_back(partner);
        }
    }
}

// With pairs, a change may move rows between sets: rows come and go where the change is, and
// the sets are arranged anew as a change of layout, so selections and the current row follow
// their entries.
void ConversionListModel::relayout(const std::function<void()>& rearrange) {
    // A copy of the old order, since rearrange overwrites the table while the persistent indexes
    // still carry old rows.
    const std::vector<int> entryOfRow = m_entryOfRow;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, because views may create persistent indexes in answer to it.
    const QModelIndexList before = persistentIndexList();
    rearrange();
    QModelIndexList after;
    after.reserve(before.size());
    // Goes from old row to entry through the copy, then from entry to new row. This works only if
    // rearrange leaves the entry numbers alone.
    for (const QModelIndex& index : before)
        after.append(this->index(m_rowOfEntry[std::size_t(entryOfRow[std::size_t(index.row())])]));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ConversionListModel::arrange() {
    relayout([this] { pair(); });
    // A row's density, tint and tooltip may change without its moving.
    if (!m_entryOfRow.empty())
        Q_EMIT dataChanged(index(0), index(int(m_entryOfRow.size()) - 1),
                           {Qt::DisplayRole, Qt::ToolTipRole, Qt::BackgroundRole, DensityRole});
}

void ConversionListModel::aboutToInsert(int first, int last) {
    if (!m_retina) {
        beginInsertRows({}, first, last);
        return;
    }
    // The list only appends: the new entries come in below the last row, then find their sets.
    const int rows = int(m_entryOfRow.size());
    // Two new entries, 4 and 5, below four rows are announced as rows 4 to 5.
    beginInsertRows({}, rows, rows + last - first);
}

void ConversionListModel::inserted() {
    if (!m_retina) {
        endInsertRows();
        return;
    }
    const auto count = std::size_t(m_list.Count());
    // Each new entry first gets the row that was announced for it, at the end and without a
    // partner.
    for (auto entry = m_rowOfEntry.size(); entry < count; ++entry) {
        m_rowOfEntry.push_back(int(m_entryOfRow.size()));
        m_entryOfRow.push_back(int(entry));
    }
    // The tables must cover the new entries before endInsertRows, as views may ask for their data
    // during that call.
    m_density.resize(count, 0);
    m_warnings.resize(count);
    endInsertRows();
    arrange();
}

void ConversionListModel::aboutToRemove(int first, int last) {
    if (!m_retina) {
        beginRemoveRows({}, first, last);
        return;
    }
    // Kept for removed(), which is not given the range again.
    m_removing = {first, last};
    const int count = last - first + 1;
    // Finds the span of rows the entries cover. With the order 0, 3, 1, 2, removing entries 2 to 3
    // covers rows 1 to 3: three rows for two entries, so there is a gap.
    int top = rowOf(first);
    int bottom = top;
    for (int entry = first + 1; entry <= last; ++entry) {
        top = std::min(top, rowOf(entry));
        bottom = std::max(bottom, rowOf(entry));
    }
    // Qt announces a removal as one unbroken block of rows. In the example the order becomes 0, 1,
    // 3, 2, and rows 2 to 3 can go.
    if (bottom - top + 1 != count) {
        // Entries of several sets: their rows gather at the end first, to go as one block.
        relayout([&] {
            std::stable_partition(m_entryOfRow.begin(), m_entryOfRow.end(),
                                  [&](int entry) { return entry < first || entry > last; });
            for (std::size_t row = 0; row < m_entryOfRow.size(); ++row)
                m_rowOfEntry[std::size_t(m_entryOfRow[row])] = int(row);
        });
        bottom = int(m_entryOfRow.size()) - 1;
        top = bottom - count + 1;
    }
    beginRemoveRows({}, top, bottom);
}

void ConversionListModel::removed() {
    if (!m_retina) {
        endRemoveRows();
        return;
    }
    // The removed entries' rows go; the entries after them move up by as many.
    const int first = m_removing.first;
    const int last = m_removing.second;
    // Removing entry 1 from the order 0, 3, 1, 2 leaves 0, 2, 1: the row is dropped and the higher
    // entry numbers fall by one.
    std::vector<int> entryOfRow;
    entryOfRow.reserve(m_entryOfRow.size());
    for (const int entry : m_entryOfRow)
        if (entry < first)
            entryOfRow.push_back(entry);
        else if (entry > last)
            entryOfRow.push_back(entry - (last - first + 1));
    m_entryOfRow = std::move(entryOfRow);
    m_rowOfEntry.assign(m_entryOfRow.size(), 0);
    for (std::size_t row = 0; row < m_entryOfRow.size(); ++row)
        m_rowOfEntry[std::size_t(m_entryOfRow[row])] = int(row);
    // Erased by entry number, not by row, and before endRemoveRows so that views find matching
    // tables.
    m_density.erase(m_density.begin() + first, m_density.begin() + last + 1);
    m_warnings.erase(m_warnings.begin() + first, m_warnings.begin() + last + 1);
    endRemoveRows();
    arrange();
}

void ConversionListModel::changed(int index) {
    // Sent even with pairs on, because the signal from arrange does not name the decoration role
    // and a changed icon would not be redrawn.
    const QModelIndex i = this->index(rowOf(index));
    Q_EMIT dataChanged(i, i, {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
    // A new name or mark may make or break a set.
    if (m_retina)
        arrange();
}

void ConversionListModel::aboutToReset() {
    // Opens the reset that reset() closes; the two calls must come as a pair around the change.
    beginResetModel();
}

void ConversionListModel::reset() {
    // Old pairs may name entries that are gone, so they are rebuilt before views are told to read
    // again.
    if (m_retina)
        pair();
    endResetModel();
}

} // namespace embedora
