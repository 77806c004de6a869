#pragma once
// "Debug Queries": the open datasets of the data modules, refreshed every second.

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QTimer;

class TFormDebugQueries : public QWidget {
    Q_OBJECT
public:
    explicit TFormDebugQueries(QWidget* parent = nullptr);
    ~TFormDebugQueries() override;

    // One line per open dataset: name, ", Live" or ", Canned", state; sorted.
    static QStringList OpenDatasetLines();
    void RefreshList();

    QPlainTextEdit* Memo = nullptr;
    QLabel* LabelActiveDatasets = nullptr;
    QTimer* Timer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// The data modules whose datasets are listed; the program installs its own
// (the property data module alone by default).
std::function<QList<QObject*>()>& debugQueriesDataModules();

extern TFormDebugQueries* FormDebugQueries;
// Creates the window on first use and brings it forward.
void ShowDebugQueries(QWidget* parent = nullptr);
