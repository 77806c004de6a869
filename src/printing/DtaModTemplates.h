#pragma once
// The template tables of the property database: the default templates (the
// main window's "Print" button and the postal enquiry letter) and the
// templates of the print button's menu; and the template picker.

#include <QObject>
#include <QStringList>
#include <QVariantMap>

class Dataset;

class TDataModTemplates : public QObject {
    Q_OBJECT
public:
    explicit TDataModTemplates(QObject* parent = nullptr);
    ~TDataModTemplates() override;

    // Default template types: 0 property print template, 1 enquiry response letter.
    static int DefaultTemplateTypeID(quint8 aDefaultPrintTemplateType);

    void ExecSQL(const QString& sql, const QVariantMap& params = {});
    QString GetSQLStringValue(const QString& sql, const QVariantMap& params = {});
    QString GetDefaultPrintTemplateName(quint8 aDefaultPrintTemplateType);
    // The full file name; `result` is returned untouched when no name is stored.
    QString GetDefaultPrintTemplateFileName(quint8 aDefaultPrintTemplateType, const QString& result = QString());
    void SetDefaultPrintTemplateName(quint8 aDefaultPrintTemplateType, const QString& name);
    // Picks a template inside the folder of the record type; Name is relative
    // to it. False (Name unchanged) when cancelled.
    bool SelectPrintTemplate(QString& Name, quint8 PrintType);
    // Refills PrintTemplatesMenuItems from PropertyMenuTemplates (file names
    // without folder and extension) and announces them.
    void FillPrintTemplatesMenu();
    // The template of a menu item: the first row whose file name matches.
    // Empty when no row matches or the row's name leads outside the folder.
    QString PrintTemplatesMenuFileName(const QString& item);
    // A click on a print-button template: prints it with its header's range
    // and promoted-only flag, with preview and print dialog. Raises "Template
    // file %s not found." when there is no such template.
    bool PrintMenuTemplate(const QString& item);

    QStringList PrintTemplatesMenuItems;
    // "SELECT * FROM PropertyMenuTemplates ORDER BY TemplateName" (letter case ignored).
    Dataset* QueryPropertyMenuTemplates = nullptr;

signals:
    void PrintTemplatesMenuChanged(const QStringList& items);
};

// The one instance, set while it exists.
extern TDataModTemplates* DataModTemplates;

// Gives the report host its records from the data modules that exist.
void InstallDataModulePrintSources();
