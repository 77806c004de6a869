#pragma once
// Incremental search in a grid: typed characters find the next row, from the
// focused one on, whose text in the focused column starts with what was typed
// (letter case ignored). Backspace takes a character back; Esc, a pause, a
// click or another key ends the search. Rows without text in that column
// (group rows) are passed over.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;
class QTableView;

class GridIncrementalSearch : public QObject {
    Q_OBJECT
public:
    explicit GridIncrementalSearch(QTableView* view);
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    QString text() const { return text_; }
    // Looks for text from the focused row on (wrapping round) and focuses the
    // row found; false, with nothing changed, when no row matches.
    bool search(const QString& text);
    void reset();

    // A pause this long ends the search.
    static constexpr int TimeoutMs = 2000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showText();
    QTableView* view_;
    QPointer<QWidget> viewport_;
    QLabel* label_;
    QTimer timer_;
    QString text_;
    bool enabled_ = true;
};
