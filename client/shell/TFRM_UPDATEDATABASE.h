#pragma once

#include "client/widgets/TCustomQovForm.h"

#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace quendix {

class DatabaseRepairs;

// The administrator's database maintenance window (module 284): where the
// database's files lie on the server and how large they are, shrinking, and
// the five repair actions with a report memo.
class TFRM_UPDATEDATABASE final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_UPDATEDATABASE)

public:
    TFRM_UPDATEDATABASE(const TCustomQovFormClass &FormClass, bool UpdateMode, QWidget *parent = nullptr);
    ~TFRM_UPDATEDATABASE() override;

    // Reads the database name, the file locations and sizes.
    void ReadDatabaseFiles(bool SizesOnly = false);
    // Runs the structure check; true when it completed.
    bool CheckStructure();
    void CheckData();
    void RegenerateStock();
    void RegeneratePartners();
    void CleanUp();
    void Shrink();

    bool UpdateMode() const { return m_updateMode; }
    QString ReportText() const;

    // The catalogue and database versions of this client's logon; a completed
    // structure check raises the database version to the catalogue's.
    static uint16_t CatalogueVersion();
    static uint16_t DatabaseVersion();

private:
    // The right, the version gate and the warning; false ends the action.
    bool preamble();
    // Runs Action with its failure shown the standard way.
    void guarded(const std::function<void()> &Action);
    void report(const QString &Line);

    bool m_updateMode = false;
    QTabWidget *m_pages = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_file1 = nullptr;
    QLabel *m_file2 = nullptr;
    QLabel *m_size1 = nullptr;
    QLabel *m_size2 = nullptr;
    int64_t m_databaseBytes = 0; // the whole database, as last read
    QPlainTextEdit *m_memo = nullptr;
};

} // namespace quendix
