/*
 * Brings input that is still in an open editor into its dataset before the dataset is posted or
 * saved. The installed hook takes the text typed into bound boxes, commits the open grid editors
 * over that dataset, and then writes the text back through the boxes' binders.
 */
#include "client/widgets/GridInputCommit.h"

#include "client/widgets/FieldBinder.h"

#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>

namespace quendix {

namespace {

// Follows a chain of sort or filter proxies down to the dataset model, so a grid that shows its
// rows through proxies is still matched to its dataset; null for other models.
const DataSetModel *dataSetModelOf(const QAbstractItemModel *model)
{
    while (model) {
        if (const auto *m = qobject_cast<const DataSetModel *>(model))
            return m;
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(model);
        model = proxy ? proxy->sourceModel() : nullptr;
    }
    return nullptr;
}

// The state of an item view is protected: the editor of its current cell
// tells whether it edits.
QWidget *openEditor(QAbstractItemView *view)
{
    const QModelIndex current = view->currentIndex();
    return current.isValid() ? view->indexWidget(current) : nullptr;
}

} // namespace

void CommitGridEditor(QAbstractItemView *View)
{
    QWidget *editor = View ? openEditor(View) : nullptr;
    if (!editor)
        return;
    QAbstractItemDelegate *delegate = View->itemDelegateForIndex(View->currentIndex());
    if (!delegate)
        return;
    // What the view does when the editor loses the focus.
    Q_EMIT delegate->commitData(editor);
    // Comes after commitData, because the view may release the editor when it is closed. NoHint
    // keeps the view from opening an editor in a neighbouring cell.
    Q_EMIT delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void InstallGridInputCommit()
{
    ClientDataSet::SetPendingInputHook([](ClientDataSet &DataSet) {
        // Committing posts the row, which asks again.
        static bool busy = false;
        // Without an application object there are no widgets to search.
        if (busy || !qApp)
            return;
        busy = true;
        FieldBinder::TypedInput typed = FieldBinder::TakeTypedInput(DataSet);
        const QWidgetList widgets = QApplication::allWidgets();
        for (QWidget *w : widgets) {
            auto *view = qobject_cast<QAbstractItemView *>(w);
            if (!view || !openEditor(view))
                continue;
            const DataSetModel *model = dataSetModelOf(view->model());
            if (model && &model->dataSet() == &DataSet)
                CommitGridEditor(view);
        }
        typed.Write();
        busy = false;
    });
}

} // namespace quendix
