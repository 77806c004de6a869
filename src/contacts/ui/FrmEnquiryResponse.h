#pragma once
// The response outbox: the letters to print and the e-mails to send after a
// response run. Prints the letters, sends the e-mails by the agency's SMTP
// server or hands each to the user's mail program. Lists, sends and prints
// only this running copy's rows.

#include <QDialog>
#include <functional>

class DatasetBinder;
class DatasetTableModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTabWidget;
class TDataModuleEnquiries;
class TFormProgress;
class TFormReports;
struct SmtpOptions;

// Shown between two messages handed to the mail program.
class TFormSendMAPIEmails : public QDialog {
    Q_OBJECT
public:
    explicit TFormSendMAPIEmails(QWidget* parent = nullptr);
    void setCounts(int processed, int total);

    QLabel* LabelProcessed;
    QLabel* LabelLeft;
    QProgressBar* ProgressBar;
    QPushButton* ButtonNext;
    QPushButton* ButtonCancel;
};

class TFormEnquiryResponse : public QDialog {
    Q_OBJECT
public:
    explicit TFormEnquiryResponse(TDataModuleEnquiries& module, QWidget* parent = nullptr);
    ~TFormEnquiryResponse() override;

    void UpdateButtons();
    // Both raise after showing their error; rows sent are gone, the rest stay.
    void SendAllEmailsSMTP();
    void SendAllEmailsMAPI();
    void SendAllEmails();
    void PrintAll();
    // Print (preview false) or preview the current print-queue row.
    void PrintCurrent(bool preview);
    void PrintSelected();
    void PreviewSelected();
    void DeleteCurrentPrintJob();
    void DeleteCurrentEmail();
    void PreviewAttachment();

    // How a letter is printed on a report host: the default enquiry-letter
    // template for the current queue row; true when something was printed.
    // Print All passes one host for the whole queue, so every letter goes to
    // the printer chosen for the first. Installed by the program; tests put
    // their own.
    static std::function<bool(TFormReports& host, bool preview, bool showPrintDialog)>& printLetter();
    // The "Send Enquiries Email" step between messages; true: send the next.
    std::function<bool(int processed, int total)> askNextMessage;
    // The SMTP connection settings of a run (the e-mail options by default;
    // tests add their CA file).
    std::function<void(SmtpOptions&)> adjustSmtpOptions;

    QTabWidget* PageControl;
    QTableView* GridPrintQueue;
    QTableView* GridEmails;
    QPlainTextEdit* MemoBody;
    QLineEdit* EditAttachment;
    QPushButton *ButtonPrint, *ButtonPreview, *ButtonDeletePrintJob, *ButtonPreviewAttachment, *ButtonDeleteEmail,
        *ButtonSendAll, *ButtonPrintAll, *ButtonClose;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool confirmClose();
    void postEdits();
    void setCommandsEnabled(bool enabled);
    void refreshOutbox();
    void showAttachment();
    bool nextMapiMessage(int& processed, int total, int emailID, bool hasDialog);

    TDataModuleEnquiries& module_;
    DatasetTableModel* queueModel_;
    DatasetTableModel* emailModel_;
    DatasetBinder* binder_;
    bool closing_ = false;
    bool running_ = false;
};
