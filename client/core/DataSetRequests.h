#pragma once

#include "foundation/EngineError.h"
#include "foundation/Variant.h"

#include <QString>

#include <optional>
#include <vector>

namespace quendix {

class ClientDataSet;

inline constexpr int RowsPerPage = 20;

// Loads one page of FSQL's rows into FDATASET, replacing its rows: page 1 is
// the first (0 is sent as 1), -1 loads every row. The loaded rows count as
// unchanged.
// The statement and page are kept in the dataset for OPEN_NEXTPAGE.
void OPEN_DATASET(ClientDataSet &FDATASET, const QString &FSQL, int FPAGEINDEX = -1, bool FIsSysDataBase = false);

// Loads every row of FSQL like OPEN_DATASET, the statement running in a
// read-only transaction on the server: a write in it fails and changes
// nothing. The statement must be one statement.
void OPEN_READONLY_DATASET(ClientDataSet &FDATASET, const QString &FSQL, bool FIsSysDataBase = false);

// GET_SQLFIELD through the read-only request: the fields of FREFFIELD
// (";"-separated) of the first row (FINDEX not 0) or the last, one value or
// an array; a missing row or NULL reads as its type's empty value.
Variant GET_READONLY_SQLFIELD(const QString &FSQL, const QString &FREFFIELD, int FINDEX = 1,
                              bool FIsSysDataBase = false);

// Fetches the page after the stored one of a dataset opened page by page
// (always from the user database) and appends its rows, leaving pending
// edits in the change log. False when the dataset was loaded whole or the
// page was empty; the stored page moves on once the page has arrived.
bool OPEN_NEXTPAGE(ClientDataSet &DataSet);

// Sends the change logs of the datasets that have changes, each with the
// table name at its position in TableNames (";"-separated), in one request.
// The connection is checked first, before the names and the posting of
// edits. On success their change logs are merged; on an error they stay
// pending.
void APPLY_UPDATES(const QString &TableNames, const std::vector<ClientDataSet *> &DataSets,
                   bool FIsSysDataBase = false);

// APPLY_UPDATES to the user database, then DJEXEC(FCORPNO, FDJLX, FDJBH, FFX)
// of the document saved, in one request. A refused save throws as
// APPLY_UPDATES does, and nothing is posted. Once saved, the change logs are
// merged, and a refused posting is returned as the error DJEXEC would have
// raised (it is the last error too); none when posted.
std::optional<QOV_SERVEREngineError> APPLY_UPDATES_DJEXEC(const QString &TableNames,
                                                          const std::vector<ClientDataSet *> &DataSets, int FCORPNO,
                                                          int FDJLX, const QString &FDJBH, int FFX);

// APPLY_UPDATES for the table designer: change logs of the catalogue's
// description of the user database (master.USERTABLE, USERFIELD, USERINDEX,
// USERINDEXITEM, USERPROCEDURE, USERFUNCTION, USERDATABASE), applied by the
// server in one transaction for user 1 only. A deleted table takes its
// columns and indexes with it, a renamed table or index moves them, and a
// routine row replaces its routine in the user database.
void APPLY_CATALOGUE(const QString &TableNames, const std::vector<ClientDataSet *> &DataSets);

} // namespace quendix
