#include "ui/internal/conversionlistmodel.h"

#include "ui/icons.h"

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

QVariant ConversionListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConversionEntry& entry = m_list.EntryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return QString::fromStdString(entry.Path);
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

void ConversionListModel::aboutToInsert(int first, int last) {
    beginInsertRows({}, first, last);
}

void ConversionListModel::inserted() {
    endInsertRows();
}

void ConversionListModel::aboutToRemove(int first, int last) {
    beginRemoveRows({}, first, last);
}

void ConversionListModel::removed() {
    endRemoveRows();
}

void ConversionListModel::changed(int index) {
    const QModelIndex i = this->index(index);
    Q_EMIT dataChanged(i, i, {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

void ConversionListModel::aboutToReset() {
    beginResetModel();
}

void ConversionListModel::reset() {
    endResetModel();
}

} // namespace embedora
