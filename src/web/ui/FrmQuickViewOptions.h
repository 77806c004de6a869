#pragma once
// "Quick View Options": the web design the quick view pane is built with,
// and the web design editor opened on it.

#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

class TFormQuickViewOptions : public QWidget {
    Q_OBJECT
public:
    explicit TFormQuickViewOptions(QWidget* parent = nullptr);

    QGroupBox* GroupOptions;
    QLineEdit* cxButtonEditQuickViewDesignFile;
    QToolButton* ButtonBrowseDesignFile;
    QPushButton* ButtonEditWebDesign;
    QPushButton* ButtonOK;

    void FillControls();
    void BrowseDesignFile();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool updating_ = false;
    bool shown_ = false;
};

extern QPointer<TFormQuickViewOptions> FormQuickViewOptions;
// Created on first use (owned by parent), shown modeless.
TFormQuickViewOptions* ShowQuickViewOptions(QWidget* parent = nullptr);
