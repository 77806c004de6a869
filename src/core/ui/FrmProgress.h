#pragma once
// Progress dialog with one bar. Long work on the main thread updates it and
// polls Cancelled; every update that changes it lets pending events run, so
// the dialog repaints and Cancel can be pressed. Cancel only sets the flag.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class TFormProgress : public QDialog {
    Q_OBJECT
public:
    explicit TFormProgress(QWidget* parent = nullptr);

    void SetPosition(int value);
    void SetTitle(const QString& text);

    bool Cancelled = false;
    QLabel* LabelTitle = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* ButtonCancel = nullptr;

    // How often pending events were processed (tests watch it).
    int eventRounds() const { return eventRounds_; }

public slots:
    void cancel();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void processPendingEvents();

private:
    // Widens the window (never narrows it) so that its caption and title fit,
    // up to the screen's width; a title longer still is shortened in the middle.
    void fitWidth();

    int eventRounds_ = 0;
    QString title_;
};
