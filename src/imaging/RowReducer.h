#pragma once
// Area-averaging reduction of a 32-bit picture whose rows arrive in order, a
// strip at a time, as a decoder gives them: the picture is made at its final
// size with no buffer for the whole source and no second pass over it.

#include <QImage>
#include <QSize>
#include <QtGlobal>
#include <vector>

class RowReducer {
public:
    static constexpr int StripRows = 16;

    // For a source of sourceWidth x sourceHeight reduced to `size` (no side
    // larger than the source's). False when memory runs out. Allocates.
    bool start(int sourceWidth, int sourceHeight, QSize size) noexcept;
    // StripRows rows of sourceWidth x 4 bytes for the decoder to fill.
    uchar** strip() { return strip_.data(); }
    // The first `count` strip rows hold the next source rows (blue, green,
    // red, then 255). Never allocates nor throws.
    void push(int count) noexcept;
    // Format_RGB32, complete once every source row was pushed.
    QImage image;

    // The 256-bit passes where the processor has them (the default); false
    // keeps to the 128-bit ones. The bytes are the same. Returns the setting before.
    static bool vectorPath(bool use);
    static bool hasVectorPath();

private:
    // The source pixels (or rows) that cover one output pixel (or row), taken
    // two at a time: an odd one out has a partner of weight 0.
    struct Span {
        int first;
        int count; // source pixels that cover it
        int pairs;
        int weights; // index of its first pair of weights
    };
    static void spans(int from, int to, std::vector<Span>& out, std::vector<quint32>& weights);
    void reduceRow(const uchar* source, qint16* out) const noexcept;
    void makeRow(int y) noexcept;
    void reduceRowAvx2(const uchar* source, qint16* out) const noexcept;
    void makeRowAvx2(int y) noexcept;

    std::vector<Span> xSpans_, ySpans_;
    std::vector<quint32> xWeights_, yWeights_; // two 16-bit weights in each, the first in the low half
    std::vector<qint16> rows_; // the last ring_ source rows reduced across, 4 channels each
    std::vector<uchar> stripData_;
    std::vector<uchar*> strip_;
    std::vector<const qint16*> taps_; // the rows an output row is made of
    int ring_ = 1, width_ = 0, decoded_ = 0, made_ = 0;
    bool avx2_ = false;
};
