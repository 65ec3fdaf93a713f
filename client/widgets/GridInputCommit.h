#pragma once

class QAbstractItemView;

namespace quendix {

class ClientDataSet;

// Writes the cell a grid is still editing into its dataset, as leaving the
// cell would; no-op when the view edits nothing.
void CommitGridEditor(QAbstractItemView *View);

// Makes every save see what the user typed into a grid cell without leaving
// it: installed once by each program (and the widget tests), it commits the
// open editors of the grids over a dataset, and the boxes bound to it, before
// that dataset is posted or saved.
void InstallGridInputCommit();

} // namespace quendix
