#pragma once
// The end-user report designer: edits the report host's template model
// (page, bands, components, data views) and saves only through the host.

#include <QDialog>
#include <QGraphicsRectItem>

class QGraphicsScene;
class QGraphicsView;
class QListWidget;
class QTableWidget;
class QTabWidget;
class QsciScintilla;
class QActionGroup;
class TFormReports;
struct ReportComponent;
struct ReportDataLink;
struct ReportCriterion;
enum class ReportComponentType;

class TFormReportDesigner : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 2500;
    static constexpr double GridSize = 1.0;   // mm: positions and sizes snap to it

    explicit TFormReportDesigner(TFormReports& host, QWidget* parent = nullptr);
    ~TFormReportDesigner() override;

    // Adds a component of the palette's kind to a band at a position (mm);
    // it becomes the selection. Returns its name.
    QString addComponent(ReportComponentType type, int band, QPointF at, const QString& field = QString());
    void addBand(int bandType);
    void removeBand(int band);
    void selectComponent(int band, int index);
    // The selection's properties by name, as the property editor shows them.
    bool setProperty(const QString& name, const QString& value);
    QString property(const QString& name) const;
    void moveSelection(double dx, double dy);
    void resizeSelection(double dw, double dh);
    void alignSelectionToGrid();
    void deleteSelection();
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    // Checks a data view's SQL on the read-only connection; its fields on
    // success, else the message is shown and the view unchanged.
    bool setDataViewSql(const QString& view, const QString& sql);
    QStringList fields(const QString& view);
    // A view's master view, links (field = master field) and criteria; a
    // field the view's SQL does not offer, or a master that does not exist,
    // is refused with a message.
    bool setDataViewLinks(const QString& view, const QString& master, const QList<ReportDataLink>& links);
    bool setDataViewCriteria(const QString& view, const QList<ReportCriterion>& criteria);
    void save();
    void preview();
    bool modified() const { return modified_; }
    // The palette's captions (page, caption, hint) for the kinds offered.
    struct PaletteEntry {
        QString page;
        QString caption;
        QString hint;
        ReportComponentType type;
    };
    static QList<PaletteEntry> palette();
    static QString typeName(ReportComponentType type);

    QTabWidget* Pages = nullptr;
    QGraphicsView* View = nullptr;
    QTableWidget* Properties = nullptr;
    QListWidget* DataViews = nullptr;
    QListWidget* FieldList = nullptr;
    QsciScintilla* SqlEditor = nullptr;
    QTableWidget* Criteria = nullptr;   // field, operator, value
    QTableWidget* Links = nullptr;      // field, master field
    class QLineEdit* MasterView = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();   // after every edit: snapshot for undo, redraw
    void rebuild();
    void fillProperties();
    void fillDataViews();
    void showDataView(int row);
    void pageSetup();
    ReportComponent* current();
    const ReportComponent* current() const;
    void restore(const QByteArray& xml);
    void loadSettings();
    void saveSettings();

    TFormReports& host_;
    QGraphicsScene* scene_ = nullptr;
    QActionGroup* paletteGroup_ = nullptr;
    QList<QByteArray> undo_;
    QList<QByteArray> redo_;
    int band_ = -1;
    int index_ = -1;
    bool modified_ = false;
    bool filling_ = false;
    QList<double> bandTops_;   // scene y of each band, mm
};
