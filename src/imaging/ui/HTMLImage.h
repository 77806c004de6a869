#pragma once
// Web pages as pictures: a snapshot of an HTML file or of the address of an
// internet shortcut (".url"), rendered off-screen by Qt WebEngine.
//
// Snapshots run on the main thread only and one at a time; while one waits
// for its page the program's other events are handled. The loader owns its
// browser, which refuses new windows and is deleted only after the wait.

#include <QImage>
#include <QString>
#include <QStringList>

class THTMLImage {
public:
    int BrowserWidth = 800;   // width of the browser and of the snapshot
    int MinHeight = 600;      // starting height and least snapshot height
    int MaxHeight = 600;      // greatest snapshot height
    int TimeOut = 30;         // seconds to wait for the page

    static const QStringList& Extensions();
    // Raises "Cannot load HTML image. No URL specified." for a shortcut without
    // an address, and a message for an address that is not a file, http or
    // https address, a call off the main thread or during another snapshot.
    void LoadFromFile(const QString& FileName);

    const QImage& bitmap() const { return bitmap_; }
    const QString& fileName() const { return fileName_; }
    int width() const { return bitmap_.width(); }
    int height() const { return bitmap_.height(); }
    bool empty() const { return bitmap_.isNull(); }
    [[noreturn]] void SetWidth(int) const;
    [[noreturn]] void SetHeight(int) const;

    // True while a snapshot waits for its page.
    static bool busy();

private:
    QImage bitmap_;
    QString fileName_;
};

// Joins web pages and internet shortcuts to the picture routines by
// extension; removes them again.
void RegisterHTMLImage();
void UnregisterHTMLImage();
