#pragma once
// The About box: product name, version and the scrolling credits.

#include <QDialog>
#include <QTimer>

class QLabel;
class TScrollingText;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* LabelVersion;
    TScrollingText* ScrollingText1;
    QLabel* LinkLabel1;
    QLabel* LinkLabel2;
    QTimer TimerScroll;

    static QString makerWebsite();

protected:
    void paintEvent(QPaintEvent* event) override;
};
