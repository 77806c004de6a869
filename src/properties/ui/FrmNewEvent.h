#pragma once
// "New Event": the type of an event about to be created.

#include <QDialog>

class QComboBox;
class TDataMod;

class TFormNewEvent : public QDialog {
    Q_OBJECT
public:
    explicit TFormNewEvent(TDataMod& dm, QWidget* parent = nullptr);
    // The chosen type's PropertyEventTypeID; -1 while none is chosen.
    int EventTypeID = -1;
    QComboBox* cxComboBoxEventTypes;

private:
    TDataMod& dm_;
};
