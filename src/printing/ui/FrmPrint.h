#pragma once
// The print dialog: picks a template of one record type from its folder tree
// and prints it, saves it as a PDF file or hands it to the mail program as a
// PDF attachment.

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// Modes of the dialog.
enum TPrintFormType : quint8 { pfPrint = 0, pfSaveAsPDF = 1, pfEmailPDF = 2 };

class TFormPrint : public QDialog {
    Q_OBJECT
public:
    explicit TFormPrint(QWidget* parent = nullptr);
    ~TFormPrint() override;

    // Set by the creator before the dialog is shown.
    quint8 PrintType = 0;       // TPrintType
    quint8 PrintFormType = 0;   // TPrintFormType

    void SetGUI();
    void FillTreeView();
    void EnableControls(bool enabled);
    QString GetTemplateFileName(const QTreeWidgetItem* node) const;
    void GetPrintSettings(QString& fileName, quint8& range, bool& promotedOnly) const;
    void PrintSelectedTemplate();
    void SaveSelectedTemplateToPDF(const QString& fileName);
    void SaveAsPDF();
    void EmailPDF();
    void Preview();
    bool OpenPDFPreview(const QString& fileName);
    void DeleteTempFiles();
    int GetCurrentPDFQuality() const;
    void SetCurrentPDFQuality(int quality);
    void SelectEmailRecipient();
    // The picked recipient as stored now: false (nothing to send) when another
    // copy deleted the contact or left it without an address; changed
    // addresses are taken again.
    bool CheckEmailRecipient();
    // The main button's command for the mode.
    void ExecuteMainButton();
    // The first showing's set-up and the closing's clean-up (called by the
    // show and close events; tests may call them).
    void FormShow();
    void FormClose();

    // The file "tempfiles.txt" that lists the preview files still to delete.
    static QString TempFilesListName();

    QStringList TempFiles;
    int EmailContactID = -1;
    QStringList EmailAddresses;

    QTreeWidget* TreeView = nullptr;
    QGroupBox* GroupRange = nullptr;
    QRadioButton* RadioSelected = nullptr;
    QRadioButton* RadioDisplayed = nullptr;
    QRadioButton* RadioDefinedInTemplate = nullptr;
    QCheckBox* CheckPromotedOnly = nullptr;
    QLabel* LabelCopies = nullptr;
    QSpinBox* SpinCopies = nullptr;
    QLabel* LabelQuality = nullptr;
    QComboBox* ComboQuality = nullptr;
    QLabel* LabelEmailTo = nullptr;
    QLineEdit* EditEmailTo = nullptr;
    QToolButton* ButtonEmailTo = nullptr;
    QPushButton* ButtonPrint = nullptr;
    QPushButton* ButtonPreview = nullptr;
    QPushButton* ButtonClose = nullptr;

    // The save dialog of "Save as pdf" (tests replace it): the chosen file, or
    // empty when cancelled. It must not ask before replacing a file: the
    // dialog asks itself.
    static std::function<QString(QWidget* parent, const QString& proposedName)>& chooseSaveFile();
    // Opens a PDF in the desktop's viewer (tests replace it); false on failure.
    static std::function<bool(const QString& fileName)>& openDocument();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    QTreeWidgetItem* selectedNode() const;
    // Reads the tree again when the chosen template's file is gone (another
    // copy renamed or deleted it), so that it offers what is there now.
    void refreshWhenTemplateGone();
    QString templatesFolder() const;
    void nodeSelected();
    void loadTempFiles();
    void addTempFile(const QString& fileName);
    void run(const std::function<void()>& command);
    void showEmailRecipient();
    bool shown_ = false;
    bool closed_ = false;
};

// Opens the print dialog modally for a record type in a mode (0 print, 1 save
// as PDF, 2 e-mail PDF) after pending property edits are saved.
void ShowPrintDialog(quint8 PrintType, quint8 PrintFormType, QWidget* parent = nullptr);
