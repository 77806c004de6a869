#pragma once
// The end-user report designer: edits the report host's template model
// (page, bands, components, data views) and saves only through the host.

#include <QDialog>
#include <QGraphicsRectItem>

#include <functional>
#include <utility>

class QGraphicsScene;
class QGraphicsView;
class QListWidget;
class QTableWidget;
class QTabWidget;
class CodeEditor;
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
    bool setBandHeight(int band, double height);   // mm, on the grid
    // Selection: one component, or several (Ctrl or Shift click, a rubber
    // band on the canvas, Select All). The first selected is the anchor the
    // others are aligned to; commands apply to every selected component.
    void selectComponent(int band, int index);
    void toggleSelection(int band, int index);
    void selectAll();   // every component of the current band, or of all bands
    QList<std::pair<int, int>> selection() const { return selection_; }
    // The selection's properties by name, as the property editor shows them:
    // with several selected, the value they share (empty where they differ),
    // and a change goes to each one that has the property.
    bool setProperty(const QString& name, const QString& value);
    QString property(const QString& name) const;
    QStringList propertyNames() const;
    // The values an enumerated property takes (empty for free text).
    static QStringList propertyChoices(const QString& name);
    // The report's data views, or the fields of the selection's data view,
    // for the properties that name them; empty for other properties.
    QStringList dataChoices(const QString& name, const QString& value);
    void moveSelection(double dx, double dy);
    void resizeSelection(double dw, double dh);
    // Moves the given edges of every selected component (mm), as dragging a
    // handle does; an edge never passes its opposite one.
    void resizeSelectionEdges(Qt::Edges edges, double dx, double dy);
    enum class Align { Lefts, Rights, Tops, Bottoms, HorizontalCentres, VerticalCentres, SameWidth, SameHeight, SameSize };
    void alignSelection(Align how);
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
    class QComboBox* Zoom = nullptr;
    QTableWidget* Properties = nullptr;
    QListWidget* DataViews = nullptr;
    QListWidget* FieldList = nullptr;
    CodeEditor* SqlEditor = nullptr;
    QTableWidget* Criteria = nullptr;   // field, operator, value
    QTableWidget* Links = nullptr;      // field, master field
    class QLineEdit* MasterView = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();   // after every edit: snapshot for undo, redraw
    // Applies an edit to every selected component, as one undo step.
    void editSelection(const std::function<void(ReportComponent&)>& edit);
    void rebuild();
    void syncSelectionFromScene();
    void updateActions();
    void showContextMenu(const QPoint& pos);
    void fillProperties();
    void fillDataViews();
    void showDataView(int row);
    void pageSetup();
    ReportComponent* component(std::pair<int, int> at);
    const ReportComponent* component(std::pair<int, int> at) const;
    ReportComponent* current();   // the anchor of the selection
    const ReportComponent* current() const;
    void addDataComponent(ReportComponentType type, int band, QPointF at, const QString& view, const QString& field);
    void restore(const QByteArray& xml);
    void loadSettings();
    void saveSettings();

    TFormReports& host_;
    QGraphicsScene* scene_ = nullptr;
    QActionGroup* paletteGroup_ = nullptr;
    QList<QByteArray> undo_;
    QList<QByteArray> redo_;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    QList<QAction*> alignActions_;   // need two selected
    QList<QAction*> selectionActions_;   // need one selected
    class QMenu* alignMenu_ = nullptr;
    int band_ = -1;
    QList<std::pair<int, int>> selection_;   // (band, index), anchor first
    bool modified_ = false;
    bool filling_ = false;
    QList<double> bandTops_;   // scene y of each band, mm
};
