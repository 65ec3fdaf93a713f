#pragma once

#include <QColor>
#include <QString>

class QAbstractButton;
class QAbstractItemView;
class QObject;
class QWidget;

namespace quendix {

class ClientDataSet;

// Posts (Direction 1) or takes back (-1) the document of Header's current
// row (CORPNO, DJLX, DJBH) as the logged-on user; a refusal throws the
// server's error. Lines is not used.
void DJEXEC_DATASET(ClientDataSet &Header, ClientDataSet *Lines, int Direction);

// Forms name their datasets for the routines below (the header "BSORDER").
void RegisterFormDataSet(QObject *Form, const QString &Name, ClientDataSet *DataSet);
ClientDataSet *FindFormDataSet(const QObject *Form, const QString &Name);

// The dataset a grid shows through its model; ControlCanInput reads its state.
void SetGridDataSet(QAbstractItemView *View, ClientDataSet *DataSet);
ClientDataSet *GridDataSet(const QAbstractItemView *View);

// Direct children of Panel with the property Tag 1 are enabled exactly while
// DataSet browses, those with Tag 2 exactly while it edits or inserts. A
// grid among the children, while editing: editable, its property "editing"
// true (rows may be inserted, appended and deleted), the columns that cannot
// be edited light yellow and the others white; while browsing: read-only,
// whole-row multiple selection, "editing" false, every column white. A grid
// with a delegate of its form's own keeps its colours.
void SetEditPanelState(QWidget *Panel, ClientDataSet &DataSet);

// The audit buttons ToolButton10/ToolButton11, the title DJ_LABEL, the
// marks P1_LABEL/P2_LABEL/P3_LABEL and P2_Button of Form from Header (null:
// the form's dataset "BSORDER"; none at all ends it), and, while not
// editing, every header field copied into the form's control of the same
// name (empty values when there is no row or the dataset is closed).
void RefreshDocumentState(QWidget *Form, ClientDataSet *Header = nullptr);

// Enables or disables every child of Panel that is not a label (date and
// memo controls also take Color as their base colour), then the panel.
void SetPanelEnabled(QWidget *Panel, bool Enabled, const QColor &Color);
// Copies each field of the current record into Panel's child of that name.
void ShowRecordInPanel(ClientDataSet &DataSet, QWidget *Panel);
// Date controls := now; line edits, combo boxes and memos emptied.
void ClearPanel(QWidget *Panel);
// False for a disabled or read-only edit and for a table view that is
// disabled, read-only or whose grid dataset (SetGridDataSet) is missing or
// closed; true otherwise.
bool ControlCanInput(const QWidget *Control);
// Stored when both fall on the same day; else Picked's day with the
// current time of day (date-time values, days since 1899-12-30).
double ComposeOrderDate(double Stored, double Picked);

// The icon of ImageIndex of the data module's image list, above the caption.
void SetButtonGlyph(QAbstractButton *Button, int ImageIndex);

} // namespace quendix
