#pragma once
// The device a QPdfWriter writes through when the pictures of a report are
// encoded to JPEG ahead of painting, on worker threads. Qt's writer encodes
// every picture it is given once more, on the painting thread, at a quality
// of its own; here each picture is drawn as a 1 x 1 stand-in while the device
// catches what the writer makes of it (an image object and the object holding
// its length) and writes the picture's own JPEG bytes in their place. At the
// end it moves the offsets of the cross-reference table by what the pictures
// added. Whatever does not have the expected form is written as it came.

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <utility>
#include <vector>

class PdfPictureDevice : public QIODevice {
public:
    // Writes to `out`, which stays the caller's; opened write-only.
    explicit PdfPictureDevice(QIODevice* out);
    bool isSequential() const override { return true; }

    // Catches what the writer writes from now on until endPicture.
    void beginPicture();
    // Writes the caught stand-in with `jpeg` (three components, `size`
    // pixels) as its content. False when what was caught is not one stand-in
    // picture: it is then written as it came, and the caller draws the picture.
    bool endPicture(const QByteArray& jpeg, QSize size);
    // Catches the rest: the writer's closing objects and its cross-reference table.
    void beginTail();
    // Writes the tail with its offsets moved. False when the tail is not in the
    // expected form although pictures were replaced (the file is then unusable)
    // or when writing failed.
    bool finish();
    // Pictures written in place of their stand-ins.
    int replaced() const { return replaced_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    bool put(const QByteArray& bytes);
    qint64 moved(qint64 offset) const;   // where a byte the writer counted at `offset` lands

    QIODevice* out_;
    bool catching_ = false;
    bool failed_ = false;
    QByteArray caught_;
    qint64 caughtAt_ = 0;     // the writer's count where the catch began
    qint64 counted_ = 0;      // bytes the writer has written
    qint64 written_ = 0;      // bytes written to out_
    int replaced_ = 0;
    // From each writer offset on (ascending), later bytes move by the delta.
    std::vector<std::pair<qint64, qint64>> shifts_;
    // Objects inside a replaced span, writer offset -> file offset (ascending).
    std::vector<std::pair<qint64, qint64>> inside_;
};
