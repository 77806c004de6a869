#pragma once
// "Export Properties Grid To Text File": the delimiters of a text export of
// the properties grid or of the contacts grid, and the export itself.

#include "GridExport.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTableView;

// The contacts window lives in a higher layer; it installs how to reach its
// grid (opened first when it is not open, owned by the given window).
struct GridExportHooks {
    std::function<QTableView*(QWidget* owner)> contactsGrid;
};
GridExportHooks& gridExportHooks();

// Shown columns (header order) and displayed rows of any table view; field
// names from the header's Qt::UserRole, else its caption.
GridExportTable GridExportTableOfView(const QTableView* view);

class TFormExportGridToText : public QDialog {
    Q_OBJECT
public:
    explicit TFormExportGridToText(QWidget* parent = nullptr);

    bool ExportContacts = false;

    QRadioButton* RadioComma = nullptr;
    QRadioButton* RadioTab = nullptr;
    QRadioButton* RadioOther = nullptr;
    QLineEdit* EditFieldDelimiter = nullptr;
    QCheckBox* CheckTextDelimiter = nullptr;
    QLineEdit* EditTextDelimiter = nullptr;

    // Raises "Cannot export data. No delimeter specified." when "Other:" is empty.
    QString fieldDelimiter() const;
    QString textDelimiter() const;
    // The file chosen in the save dialog; tests set it to skip the dialog.
    std::function<QString(QWidget* parent)> chooseFile;

    static void WriteGridText(const QTableView* View, const QString& FileName, const QString& TextDelimiter,
                              const QString& FieldDelimiter);

    void accept() override;

private:
    void updateEnabled();
};
