#pragma once
// A read-only text with a button beside it: the text shows a value that is
// chosen elsewhere (a contact picked in a dialog); the button opens the choice.

#include <QWidget>

class QLineEdit;
class QToolButton;

class ButtonEdit : public QWidget {
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* button() const { return button_; }
    QString text() const;
    void setText(const QString& text);

signals:
    void buttonClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    QToolButton* button_;
};
