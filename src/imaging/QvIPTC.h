#pragma once
// IPTC-IIM records (record, dataset, value) as pictures carry them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TIPTCRecord {
    int Record = 2;
    int DataSet = 0;
    QString Value;
};

class TIPTC {
public:
    QList<TIPTCRecord> Records;

    // The urgency choices: "1 High", "5 Normal", "8 Low".
    static const QStringList UrgencyTexts;

    // Parses IIM records (1C, record, dataset, length, data) as far as they
    // are sound. Text is UTF-8 when dataset 1:90 says so or the bytes are
    // valid UTF-8, else Windows-1252.
    void LoadFromIIM(const QByteArray& iim);
    // The values of one dataset, in order.
    QStringList Values(int record, int dataSet) const;
    QString Value(int record, int dataSet) const;
    void SetValue(int record, int dataSet, const QString& value);
    void AddValue(int record, int dataSet, const QString& value);

    // "Caption/Abstract" for 2:120 and so on; "Unknown (r:d)" for others.
    static QString DataSetName(int record, int dataSet);
    // The value as shown: urgency "5" reads "5 Normal".
    static QString DisplayValue(int record, int dataSet, const QString& value);
};
