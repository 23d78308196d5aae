#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QList>

#include "core/sheet/conversion_list.h"

namespace embedora {

// The conversion list as the list view sees it: one row per entry, the path as text and the
// mark's icon. The list stays the only copy; every change to it reaches the view through the
// list's observer.
class ConversionListModel final : public QAbstractListModel, private ConversionListObserver {
    Q_OBJECT

public:
    explicit ConversionListModel(ConversionList& list, QObject* parent = nullptr);
    ~ConversionListModel() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

    [[nodiscard]] ConversionList& list() { return m_list; }

private:
    void aboutToInsert(int first, int last) override;
    void inserted() override;
    void aboutToRemove(int first, int last) override;
    void removed() override;
    void changed(int index) override;
    void aboutToReset() override;
    void reset() override;

    ConversionList& m_list;
    QList<QIcon> m_icons;
};

} // namespace embedora
