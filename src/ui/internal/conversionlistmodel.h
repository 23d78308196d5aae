#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QList>

#include "core/sheet/conversion_list.h"
#include "core/sheet/stylesheet.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace embedora {

// The conversion list as the list view sees it: one row per entry, the path as text and the
// mark's icon. The list stays the only copy; every change to it reaches the view through the
// list's observer.
//
// With retina pairs on, the rows follow the style sheet's sets: a NAME@2x or NAME@3x file that
// joins NAME's rule is shown right under it, indented and marked with its density, and a
// partner of the wrong size keeps its own row with the export's warning as its tooltip. Rows
// then map to entries through entryAt and rowOf.
class ConversionListModel final : public QAbstractListModel, private ConversionListObserver {
    Q_OBJECT

public:
    // A partner's row shows this role's value (its density: 2 or 3); 0 for other rows.
    static constexpr int DensityRole = Qt::UserRole + 1;

    explicit ConversionListModel(ConversionList& list, QObject* parent = nullptr);
    ~ConversionListModel() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

    [[nodiscard]] ConversionList& list() { return m_list; }

    // Pairs retina pictures in the rows from now on, reading the partners' sizes as an export
    // does; off, rows are the list's order.
    void setRetinaPairs(bool on);
    [[nodiscard]] bool retinaPairs() const { return m_retina; }
    // The entry a row shows, and the row an entry is shown in.
    [[nodiscard]] int entryAt(int row) const;
    [[nodiscard]] int rowOf(int entry) const;

private:
    void aboutToInsert(int first, int last) override;
    void inserted() override;
    void aboutToRemove(int first, int last) override;
    void removed() override;
    void changed(int index) override;
    void aboutToReset() override;
    void reset() override;

    // The rows of the sets, from the list as it is now.
    void pair();
    // The same rows in the order rearrange leaves in m_entryOfRow and m_rowOfEntry, told to
    // the view as a new layout; and pair()'s order told so.
    void relayout(const std::function<void()>& rearrange);
    void arrange();

    ConversionList& m_list;
    QList<QIcon> m_icons;
    bool m_retina = false;
    std::vector<int> m_entryOfRow;       // with pairs: row -> entry
    std::vector<int> m_rowOfEntry;       // with pairs: entry -> row
    std::vector<unsigned> m_density;     // with pairs: per entry, 2 or 3 for a partner
    std::vector<std::string> m_warnings; // with pairs: per entry, a wrong size's warning
    RetinaSizes m_sizes;                 // the pictures' sizes, read once while unchanged
    std::pair<int, int> m_removing;      // the entries a removal under way takes
};

} // namespace embedora
