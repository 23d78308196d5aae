#include "ui/internal/conversionlistmodel.h"

#include "core/sheet/stylesheet.h"
#include "ui/icons.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace embedora {

ConversionListModel::ConversionListModel(ConversionList& list, QObject* parent)
    : QAbstractListModel(parent), m_list(list), m_icons(icons::IcoList()) {
    m_list.setObserver(this);
}

ConversionListModel::~ConversionListModel() {
    if (m_list.observer() == this)
        m_list.setObserver(nullptr);
}

int ConversionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_list.Count();
}

int ConversionListModel::entryAt(int row) const {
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
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int at = entryAt(index.row());
    const ConversionEntry& entry = m_list.EntryAt(at);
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
    if (on == m_retina)
        return;
    beginResetModel();
    m_retina = on;
    if (m_retina)
        pair();
    endResetModel();
}

void ConversionListModel::pair() {
    const auto count = std::size_t(m_list.Count());
    StyleSheetOptions options;
    options.retina = true;
    const RetinaSets sets = FindRetinaSets(m_list, options);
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

// With pairs, any change may move rows between sets: the view is told of a new arrangement as a
// whole.
void ConversionListModel::aboutToInsert(int first, int last) {
    if (m_retina)
        beginResetModel();
    else
        beginInsertRows({}, first, last);
}

void ConversionListModel::inserted() {
    if (!m_retina) {
        endInsertRows();
        return;
    }
    pair();
    endResetModel();
}

void ConversionListModel::aboutToRemove(int first, int last) {
    if (m_retina)
        beginResetModel();
    else
        beginRemoveRows({}, first, last);
}

void ConversionListModel::removed() {
    if (!m_retina) {
        endRemoveRows();
        return;
    }
    pair();
    endResetModel();
}

void ConversionListModel::changed(int index) {
    if (m_retina) {
        // A new name or mark may make or break a set.
        beginResetModel();
        pair();
        endResetModel();
        return;
    }
    const QModelIndex i = this->index(index);
    Q_EMIT dataChanged(i, i, {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

void ConversionListModel::aboutToReset() {
    beginResetModel();
}

void ConversionListModel::reset() {
    if (m_retina)
        pair();
    endResetModel();
}

} // namespace embedora
