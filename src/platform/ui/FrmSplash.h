#pragma once
// The splash window on which start-up and shutdown report their steps.

#include "StartupStatus.h"

#include <QWidget>

class QLabel;
class QProgressBar;

class TFormSplash : public QWidget, public StartupStatusSink {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* owner = nullptr);
    ~TFormSplash() override;

    void setStatus(const QString& text) override;
    void showProgress() override;
    void setProgress(int percent) override;

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelStatus = nullptr;
    QProgressBar* cxProgressBar = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool shownOnce_ = false;
};

// The splash window while it exists.
extern TFormSplash* FormSplash;
