/*
 * Declares a dialog for jobs with two levels of progress: one label and bar for the whole run, a
 * second pair for the step in hand, and methods that take a text and a position together for
 * either level.
 */
#pragma once
// Progress dialog with a total bar and a sub-step bar; see TFormProgress.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class TFormProgressDouble : public QDialog {
    Q_OBJECT
public:
    explicit TFormProgressDouble(QWidget* parent = nullptr);

    void SetTotalPosition(int value);
    void SetSubPosition(int value);
    void SetTotalText(const QString& text);
    void SetSubText(const QString& text);
    void BeginTotalStep(const QString& text, int position);
    void SetSubProgress(const QString& text, int position);

    // Public and false at the start, so the code doing the work can poll it between steps.
    bool Cancelled = false;
    QLabel* fLabelTotal;
    QProgressBar* ProgressBarTotal;
    QLabel* fLabelSub;
    QProgressBar* ProgressBarSub;
    QPushButton* ButtonCancel;

    int eventRounds() const { return eventRounds_; }

public slots:
    void cancel();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void processPendingEvents();

private:
    int eventRounds_ = 0;
};
