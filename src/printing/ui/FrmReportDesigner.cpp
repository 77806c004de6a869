/*
 * Lets the user edit a report template owned by a host object: the canvas, the property table and
 * the data page show and change the one model that host_.report() returns. An edit changes the
 * model and then calls changed(), which stores an XML snapshot for undo, marks the template
 * modified and redraws the canvas and properties from the model. Canvas items know their component
 * just by band and index and die at the next rebuild, so mouse gestures are posted through a zero
 * timer and applied after the item's handler has returned. The selection is a list of such index
 * pairs whose first entry is the anchor, and filling_ keeps signals raised while widgets are being
 * filled from passing for user edits.
 */
#include "FrmReportDesigner.h"
#include "CodeEditor.h"

#include "FrmReportPreview.h"
#include "FrmReports.h"
#include "Globals.h"
#include "HelpContext.h"
#include "PromptService.h"
#include "ReportData.h"
#include "ReportModel.h"
#include "VornException.h"


#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The model is in millimetres and the canvas in scene units: a component 30 mm wide is drawn 120
// units wide, and a mouse distance is divided by Scale before it reaches the model.
constexpr double Scale = 4.0;   // scene units per mm
const QString FieldMime = QStringLiteral("application/x-vorn-report-field");

// Rounds to the nearest multiple of GridSize, with halves going away from zero. If the grid were 2
// mm, 4.9 would give round(2.45) * 2 = 4, and 5 would give round(2.5) * 2 = 6.
double snap(double mm) { return std::round(mm / TFormReportDesigner::GridSize) * TFormReportDesigner::GridSize; }

// The same text names a band in the Add Band menu and above its strip on the canvas, inner bands
// of sub-reports included.
QString bandCaption(ReportBandType type)
{
    // There is no default label, so a compiler can warn when a band type is added to the enum
    // without a caption here.
    switch (type) {
    case ReportBandType::Title: return QStringLiteral("Title");
    case ReportBandType::PageHeader: return QStringLiteral("Page Header");
    case ReportBandType::GroupHeader: return QStringLiteral("Group Header");
    case ReportBandType::Detail: return QStringLiteral("Detail");
    case ReportBandType::GroupFooter: return QStringLiteral("Group Footer");
    case ReportBandType::Summary: return QStringLiteral("Summary");
    case ReportBandType::PageFooter: return QStringLiteral("Page Footer");
    }
    return {};
}

// Six significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3, and 1234.567 as 1234.57.
// Property values are compared in this form too, so two widths that differ beyond the sixth digit
// count as equal in a multiple selection.
QString number(double v) { return QString::number(v, 'g', 6); }

// The names of enumerated property values, in the order of their enums.
const QStringList VarTypes{QStringLiteral("PageNo"), QStringLiteral("PageCount"), QStringLiteral("PageNofM"),
                           QStringLiteral("Date"),   QStringLiteral("Time"),      QStringLiteral("DateTime"),
                           QStringLiteral("PrintDateTime")};
// The position in the list is the enum value: "Avg" at index 2 is stored as the enum member with
// value 2. Reordering a list without its enum would change what existing templates show and what a
// pick stores.
const QStringList CalcTypes{QStringLiteral("Sum"), QStringLiteral("Count"), QStringLiteral("Avg"), QStringLiteral("Min"),
                            QStringLiteral("Max")};
const QStringList LinePositions{QStringLiteral("Top"), QStringLiteral("Bottom"), QStringLiteral("Left"),
                                QStringLiteral("Right")};
const QStringList ShapeTypes{QStringLiteral("Rectangle"), QStringLiteral("RoundRect"), QStringLiteral("Ellipse")};
// Indexed directly with a bool, so False has to stay at 0 and True at 1.
const QStringList Booleans{QStringLiteral("False"), QStringLiteral("True")};
// No enum stands behind this order. horizontalAlignment() and the array of alignment flags in
// setComponentProperty() use the same 0, 1, 2, and the three must be changed together.
const QStringList TextAlignments{QStringLiteral("Left"), QStringLiteral("Centre"), QStringLiteral("Right")};

// value() gives an empty string for an enum value outside the list, where operator[] would be out
// of range.
QString nameOf(ReportSystemVariable v) { return VarTypes.value(int(v)); }
QString nameOf(ReportCalcFunction f) { return CalcTypes.value(int(f)); }

// The position of a value in a list of names (any case), or -1.
int choiceIndex(const QStringList& names, const QString& value)
{
    // The value is trimmed and its case ignored, so " sum " finds index 0 in CalcTypes. The names
    // in the list are taken as they are.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(value.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Decides which components get the font and alignment rows in the property table.
bool isTextKind(ReportComponentType t)
{
    return t == ReportComponentType::Label || t == ReportComponentType::DBText || t == ReportComponentType::DBMemo ||
           t == ReportComponentType::Calc || t == ReportComponentType::SystemVariable;
}

// The gatekeeper for properties: propertyNames(), property() and setProperty() all ask this list
// whether a component has a property, because the read and write functions below do not look at
// the component's type. A new property needs its name here, a branch in both of those functions
// and, if it is enumerated, an entry in propertyChoices().
QStringList componentPropertyNames(const ReportComponent& c)
{
    using T = ReportComponentType;
    // The order of appending is the order of the rows. A Calc component, for example, gets the
    // five common names, then DataPipeline, DataField, CalcType, DisplayFormat and the five text
    // properties, 14 in all.
    const T t = c.type;
    QStringList names{QStringLiteral("Name"), QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Width"),
                      QStringLiteral("Height")};
    if (t == T::Label)
        names << QStringLiteral("Caption");
    // A sub-report has a data view but no field, so it appears in this condition and not in the
    // next one.
    if (t == T::DBText || t == T::DBMemo || t == T::DBImage || t == T::Calc || t == T::SubReport)
        names << QStringLiteral("DataPipeline");
    if (t == T::DBText || t == T::DBMemo || t == T::DBImage || t == T::Calc)
        names << QStringLiteral("DataField");
    if (t == T::SystemVariable)
        names << QStringLiteral("VarType");
    if (t == T::Calc)
        names << QStringLiteral("CalcType");
    if (t == T::DBText || t == T::Calc || t == T::SystemVariable)
        names << QStringLiteral("DisplayFormat");
    if (isTextKind(t))
        names << QStringLiteral("FontName") << QStringLiteral("FontSize") << QStringLiteral("Bold")
              << QStringLiteral("Italic") << QStringLiteral("TextAlignment");
    if (t == T::DBImage)
        names << QStringLiteral("AutoDisplay") << QStringLiteral("GraphicType");
    if (t == T::Image || t == T::DBImage)
        names << QStringLiteral("FileName");
    if (t == T::Line)
        names << QStringLiteral("Position");
    if (t == T::Shape)
        names << QStringLiteral("ShapeType");
    return names;
}

QString horizontalAlignment(Qt::Alignment a)
{
    // Centre is tested first, then right. Other values, such as justified or no horizontal flag at
    // all, read as "Left".
    return TextAlignments[a & Qt::AlignHCenter ? 1 : a & Qt::AlignRight ? 2 : 0];
}

// Reads a property as the text shown in the table, whatever the component's type. An unknown name
// gives an empty string, the same as an empty value, so callers check componentPropertyNames()
// beforehand.
QString componentProperty(const ReportComponent& c, const QString& name)
{
    if (name == u"Name") return c.name;
    if (name == u"Left") return number(c.rect.left());
    if (name == u"Top") return number(c.rect.top());
    if (name == u"Width") return number(c.rect.width());
    if (name == u"Height") return number(c.rect.height());
    if (name == u"Caption") return c.text;
    if (name == u"DataPipeline") return c.dataView;
    if (name == u"DataField") return c.dataField;
    if (name == u"VarType") return nameOf(c.variable);
    if (name == u"CalcType") return nameOf(c.function);
    if (name == u"DisplayFormat") return c.displayFormat;
    if (name == u"FontName") return c.font.family;
    if (name == u"FontSize") return number(c.font.size);
    if (name == u"Bold") return Booleans[c.font.bold];
    if (name == u"Italic") return Booleans[c.font.italic];
    if (name == u"TextAlignment") return horizontalAlignment(c.alignment);
    if (name == u"AutoDisplay") return Booleans[c.autoDisplay];
    if (name == u"GraphicType") return c.graphicType;
    if (name == u"FileName") return c.fileName;
    if (name == u"Position") return LinePositions.value(int(c.linePosition));
    if (name == u"ShapeType") return ShapeTypes.value(int(c.shape));
    return {};
}

// Sets one property; false (and the component unchanged) for a value it
// cannot take.
bool setComponentProperty(ReportComponent& c, const QString& name, const QString& value)
{
    auto toNumber = [&](double min, double max, double& out) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok || v < min || v > max)
            return false;
        out = v;
        return true;
    };
    // Turns a name into its list index and casts that to the type of the target, be it an enum or
    // a bool: "Ellipse" becomes the shape with value 2, "True" becomes true.
    auto choice = [&](const QStringList& names, auto& out) {
        const int i = choiceIndex(names, value);
        if (i < 0)
            return false;
        // decltype(out) is a reference type here; the reference has to be removed before the index
        // can be converted to the enum or bool behind it.
        out = std::remove_reference_t<decltype(out)>(i);
        return true;
    };
    double v = 0;
    // Just emptiness is checked here, since this function sees one component. Whether another
    // component already has the name is checked in TFormReportDesigner::setProperty().
    if (name == u"Name") {
        if (value.trimmed().isEmpty())
            return false;
        c.name = value.trimmed();
    } else if (name == u"Left" || name == u"Top") {
        // Negative positions are allowed, so a component may start left of or above its band's
        // area.
        if (!toNumber(-1000, 5000, v))
            return false;
        // moveLeft() and moveTop() keep the size; setLeft() and setTop() would hold the opposite
        // edge and resize the component.
        name == u"Left" ? c.rect.moveLeft(snap(v)) : c.rect.moveTop(snap(v));
    } else if (name == u"Width" || name == u"Height") {
        if (!toNumber(0, 5000, v))
            return false;
        // setWidth() and setHeight() keep the top left corner, so the right or bottom edge is the
        // one that moves.
        name == u"Width" ? c.rect.setWidth(snap(v)) : c.rect.setHeight(snap(v));
    } else if (name == u"Caption") {
        c.text = value;
    } else if (name == u"DataPipeline") {
        // An empty view is allowed: the component then reads its band's. A sub-report holds a copy
        // of the view name in its inner report, and both must agree because the inner bands take
        // their view from that copy.
        c.dataView = value.trimmed();
        if (c.subReport)
            c.subReport->dataView = c.dataView;
    } else if (name == u"DataField") {
        c.dataField = value.trimmed();
    } else if (name == u"VarType") {
        return choice(VarTypes, c.variable);
    } else if (name == u"CalcType") {
        return choice(CalcTypes, c.function);
    } else if (name == u"DisplayFormat") {
        c.displayFormat = value;
    } else if (name == u"FontName") {
        // A blank family is refused, so the component keeps the font it had.
        if (value.trimmed().isEmpty())
            return false;
        c.font.family = value.trimmed();
    } else if (name == u"FontSize") {
        if (!toNumber(1, 400, v))
            return false;
        c.font.size = v;
    } else if (name == u"Bold") {
        return choice(Booleans, c.font.bold);
    } else if (name == u"Italic") {
        return choice(Booleans, c.font.italic);
    } else if (name == u"TextAlignment") {
        const int i = choiceIndex(TextAlignments, value);
        if (i < 0)
            return false;
        const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        // The vertical flags share the same value and are kept: AlignTop | AlignLeft set to
        // "Centre" becomes AlignTop | AlignHCenter.
        c.alignment = (c.alignment & Qt::AlignVertical_Mask) | horizontal[i];
    } else if (name == u"AutoDisplay") {
        // Takes "1" and "0" as well as the names in Booleans. The digits are handled here because
        // choice() knows nothing but the names.
        if (value == u"1" || value == u"0")
            c.autoDisplay = value == u"1";
        else
            return choice(Booleans, c.autoDisplay);
    } else if (name == u"GraphicType") {
        // Compared exactly, without trimming or ignoring case, unlike the values that go through
        // choice().
        if (value != GraphicTypeBitmap && value != GraphicTypeMetaFile)
            return false;
        c.graphicType = value;
    } else if (name == u"FileName") {
        c.fileName = value.trimmed();
    } else if (name == u"Position") {
        return choice(LinePositions, c.linePosition);
    } else if (name == u"ShapeType") {
        return choice(ShapeTypes, c.shape);
    } else {
        // An unknown name is a refusal, which makes the caller restore the table from the model.
        return false;
    }
    return true;
}

// Moves the given edges of a rectangle by d; an edge stops at its opposite one.
QRectF movedEdges(QRectF r, Qt::Edges edges, QPointF d)
{
    // Moving the left edge of a rectangle from 10 to 40 by 50 would put it at 60; min() stops it
    // at 40. The width can reach zero but cannot turn negative, and the other three edges do the
    // same against their opposites.
    if (edges & Qt::LeftEdge)
        r.setLeft(std::min(r.left() + d.x(), r.right()));
    if (edges & Qt::RightEdge)
        r.setRight(std::max(r.right() + d.x(), r.left()));
    if (edges & Qt::TopEdge)
        r.setTop(std::min(r.top() + d.y(), r.bottom()));
    if (edges & Qt::BottomEdge)
        r.setBottom(std::max(r.bottom() + d.y(), r.top()));
    return r;
}

// The counterpart of snap() in scene units. With a grid of 1 mm a step is 4 units, so 10.5 becomes
// round(2.625) * 4 = 12.
QPointF snapScene(QPointF p)
{
    const double g = TFormReportDesigner::GridSize * Scale;
    return QPointF(std::round(p.x() / g) * g, std::round(p.y() / g) * g);
}

// Adds a row of editable cells to a table; returns its index.
int appendRow(QTableWidget* table, const QStringList& cells)
{
    // The new row goes to the end, so the old row count is its index. The table takes ownership of
    // the cell items. Filling a cell raises cellChanged, which is why fillProperties() sets
    // filling_ around its calls.
    const int r = table->rowCount();
    table->insertRow(r);
    for (int c = 0; c < cells.size(); ++c)
        table->setItem(r, c, new QTableWidgetItem(cells[c]));
    return r;
}

// Runs a check; false when it raised, after showing why.
bool passes(const std::function<void()>& check)
{
    // Becomes true just after check() has returned, so an exception shown by RunShowingErrors()
    // leaves it false.
    bool ok = false;
    RunShowingErrors([&] {
        check();
        ok = true;
    });
    return ok;
}

// The two item classes need each other: a component creates its grips, and a grip keeps pointers
// to the components it is resizing.
class ComponentItem;

// A grip on an edge or corner of a selected component; dragging it resizes
// every selected component, on release, in one step.
class HandleItem : public QGraphicsRectItem {
public:
    // The owner becomes the parent item, so the grip moves with the component and is deleted with
    // it.
    HandleItem(Qt::Edges edges, QGraphicsItem* owner);
    Qt::Edges edges;
    void place(const QRectF& of);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // Where the button went down, in scene units. Distances are measured from here and not from
    // the last mouse move, so rounding to the grid does not add up during a drag.
    QPointF start_;
    // The selected components with their rectangles at the moment of the press. Each mouse move
    // computes the new frames from these, so dragging out and back ends at the starting size.
    QList<std::pair<ComponentItem*, QRectF>> originals_;
};

// A component on the canvas. Dragging follows the grid; the designer applies
// the move to the model when the button is released.
class ComponentItem : public QGraphicsRectItem {
public:
    // The place of the component is in the rectangle, while the item's own position stays at (0,
    // 0). After a drag pos() is therefore exactly the distance moved, which mouseReleaseEvent()
    // relies on.
    ComponentItem(int band, int index, const QRectF& rect) : QGraphicsRectItem(rect), band(band), index(index)
    {
        // ItemSendsGeometryChanges is what makes Qt call itemChange() for a change of position;
        // without it a drag would not follow the grid.
        setFlags(ItemIsSelectable | ItemIsMovable | ItemSendsGeometryChanges);
        // Text and inner bands stay inside the frame; the grips may stand out.
        clip = new QGraphicsRectItem(rect, this);
        // The clip item repeats the component's frame and draws no outline of its own. Text and
        // inner bands are its children, while the grips are children of the component itself and
        // so are not cut off.
        clip->setPen(Qt::NoPen);
        clip->setFlag(ItemClipsChildrenToShape);
    }
    // Indexes into the template's bands and into that band's components. They hold until the model
    // changes, after which rebuild() makes new items.
    int band, index;
    QGraphicsRectItem* clip;
    std::function<void(QPointF)> moved;                     // mm
    std::function<void(Qt::Edges, QPointF)> resized;        // mm

    // Changes the picture and leaves the model alone. The frame, the clip and the grips have to
    // change together, or the text would be cut at the old size.
    void setFrame(const QRectF& r)
    {
        setRect(r);
        clip->setRect(r);
        for (HandleItem* h : handles_)
            h->place(r);
    }
    void showHandles(bool on)
    {
        // The grips exist exactly while they are shown, so a list that is not empty means "on".
        // Returning here keeps a repeated call from deleting a grip in the middle of its own drag.
        if (on == !handles_.isEmpty())
            return;
        // Deleting a graphics item also takes it out of its parent and its scene.
        qDeleteAll(handles_);
        handles_.clear();
        if (!on)
            return;
        // One grip for each corner and edge, clockwise from the top left. A corner has two edges
        // set and resizes in both directions.
        for (Qt::Edges e : {Qt::Edges(Qt::TopEdge | Qt::LeftEdge), Qt::Edges(Qt::TopEdge), Qt::Edges(Qt::TopEdge | Qt::RightEdge),
                            Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::BottomEdge | Qt::RightEdge), Qt::Edges(Qt::BottomEdge),
                            Qt::Edges(Qt::BottomEdge | Qt::LeftEdge), Qt::Edges(Qt::LeftEdge)})
            handles_.append(new HandleItem(e, this));
        for (HandleItem* h : handles_)
            h->place(rect());
    }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override
    {
        // The value returned replaces the proposed position, so the item jumps from grid step to
        // grid step. As the position starts at (0, 0), it is the distance that is a whole number
        // of steps; a component lying off the grid keeps its offset.
        if (change == ItemPositionChange)
            return snapScene(value.toPointF());
        return QGraphicsRectItem::itemChange(change, value);
    }
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        // Shift adds or takes away like Ctrl, without starting a drag.
        shiftClick_ = event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier);
        if (shiftClick_) {
            // Changing the selected state raises the scene's selectionChanged, and
            // syncSelectionFromScene() carries it over to the designer's selection.
            setSelected(!isSelected());
            // Accepting the press makes this item the mouse grabber, so the release arrives here
            // too and can clear shiftClick_.
            event->accept();
            return;
        }
        QGraphicsRectItem::mousePressEvent(event);
    }
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override
    {
        if (!shiftClick_)
            QGraphicsRectItem::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override
    {
        // Reads and clears the flag in one step. The base handler is skipped, because it would
        // treat the release as a plain click and select this component alone, undoing the toggle.
        if (std::exchange(shiftClick_, false))
            return;
        QGraphicsRectItem::mouseReleaseEvent(event);
        // Every selected item moved by the same amount: one move of the selection.
        if (pos() != QPointF() && moved)
            moved(pos() / Scale);
    }

private:
    bool shiftClick_ = false;
    // Child items, so the scene's clean-up deletes them with the component. The list is empty
    // while the component is not selected.
    QList<HandleItem*> handles_;
};

// A grip is centred on its edge and stands out by 3 units on either side. Being in scene units, it
// grows and shrinks with the zoom.
constexpr double HandleSize = 6;   // scene units

HandleItem::HandleItem(Qt::Edges edges, QGraphicsItem* owner) : QGraphicsRectItem(owner), edges(edges)
{
    // A pen width of 0 is cosmetic: the outline stays one pixel wide at every zoom.
    setPen(QPen(Qt::black, 0));
    setBrush(QColor(20, 60, 160));
    // Above the clip item with its text, which is a child of the same component.
    setZValue(2);
    const bool horizontal = edges == Qt::LeftEdge || edges == Qt::RightEdge;
    const bool vertical = edges == Qt::TopEdge || edges == Qt::BottomEdge;
    // The top left and bottom right corners lie on the falling diagonal. The two remaining corners
    // are left over for the last cursor in the chain below.
    const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
    setCursor(horizontal ? Qt::SizeHorCursor : vertical ? Qt::SizeVerCursor : falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
}

// Puts the grip on its edge or corner; an axis without an edge uses the centre. For a frame from
// (0, 0) of 40 by 20 units the top grip is centred at (20, 0), which gives the rectangle (17, -3,
// 6, 6).
void HandleItem::place(const QRectF& of)
{
    const double x = edges & Qt::LeftEdge ? of.left() : edges & Qt::RightEdge ? of.right() : of.center().x();
    const double y = edges & Qt::TopEdge ? of.top() : edges & Qt::BottomEdge ? of.bottom() : of.center().y();
    setRect(QRectF(x - HandleSize / 2, y - HandleSize / 2, HandleSize, HandleSize));
}

void HandleItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons go on to the items below, so a right click on a grip behaves like one on
        // the component.
        event->ignore();
        return;
    }
    start_ = event->scenePos();
    originals_.clear();
    // The whole selection is recorded, not just the owner, because the drag resizes all selected
    // components together.
    for (QGraphicsItem* item : scene()->selectedItems())
        if (auto* c = dynamic_cast<ComponentItem*>(item))
            originals_.append({c, c->rect()});
    // Makes the grip the mouse grabber. Otherwise the component below would take the press and
    // start to move.
    event->accept();
}

void HandleItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // The distance is rounded, not the resulting edge, so during the drag an edge off the grid
    // keeps its offset. resizeSelectionEdges() rounds the edges themselves once the button is
    // released.
    const QPointF d = snapScene(event->scenePos() - start_);
    for (const auto& [item, rect] : originals_)
        item->setFrame(movedEdges(rect, edges, d));
}

void HandleItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF d = snapScene(event->scenePos() - start_);
    // The cast holds because showHandles() is where grips are made, and it passes the component
    // itself as the parent.
    auto* owner = static_cast<ComponentItem*>(parentItem());
    // The recorded pointers are of no use after the release: the edit that follows rebuilds the
    // scene and deletes those items.
    originals_.clear();
    // A click without a drag gives a distance of zero and changes nothing, so it leaves no undo
    // step.
    if (d != QPointF() && owner->resized)
        owner->resized(edges, d / Scale);
}

// The bottom edge of a band's area: dragging it sets the band's height.
class BandGripItem : public QGraphicsRectItem {
public:
    BandGripItem(const QRectF& area, double height) : height_(height)
    {
        // The strip is 4 units high and centred on the band's own bottom edge: for a height of 20
        // mm it covers 78 to 82 units below the top of the area. The drawn area can be taller than
        // that when it holds a stretched sub-report.
        setRect(QRectF(area.left(), area.top() + height * Scale - 2, area.width(), 4));
        setPen(Qt::NoPen);
        setCursor(Qt::SizeVerCursor);
        setZValue(-0.5);   // under the components, so their own bottom edges stay theirs
        setToolTip(QStringLiteral("Drag to change the band's height"));
    }
    std::function<void(double)> resized;   // the new height, mm

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        // The strip's place at the press; mouse moves shift it from here.
        start_ = rect();
        event->accept();
    }
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override
    {
        // The upward distance is limited to the band's height, so for a band of 20 mm dy stops at
        // -80 units and the strip cannot rise above the top of the area.
        const double dy = std::max(-height_ * Scale, snapScene(event->scenePos() - event->buttonDownScenePos(Qt::LeftButton)).y());
        setRect(start_.translated(0, dy));
        // The strip has no fill until it is dragged, then shows where the new bottom edge will be.
        // The rebuild after the edit replaces it.
        setBrush(QColor(60, 90, 160, 120));
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override
    {
        const double dy = snapScene(event->scenePos() - event->buttonDownScenePos(Qt::LeftButton)).y() / Scale;
        // The height stays at zero or above: 20 mm dragged up by 25 gives 0. A release that rounds
        // to no movement calls nothing.
        if (dy != 0 && resized)
            resized(std::max(0.0, height_ + dy));
    }

private:
    // The height in the model when the grip was made, in millimetres. It stays correct because a
    // change of height rebuilds the scene and makes a new grip.
    double height_;
    QRectF start_;
};

// A band's caption and area drawn from a top (mm) under a parent item, or
// into the scene; returns the area's scene rectangle.
QRectF addBandStrip(QGraphicsScene* scene, QGraphicsItem* parent, const QString& caption, QPointF origin, double width,
                    double height, double captionHeight)
{
    auto* text = new QGraphicsSimpleTextItem(caption, parent);
    // Inner bands of sub-reports come with a caption of 3.5 mm, too low for the default font:
    // int(3.5 * 4 * 0.8) gives letters of 11 pixels. Bands of the report itself use 5 mm and keep
    // the default.
    if (captionHeight < 5) {
        QFont small = text->font();
        small.setPixelSize(int(captionHeight * Scale * 0.8));
        text->setFont(small);
    }
    text->setPos(origin * Scale);
    text->setBrush(Qt::darkGray);
    // The area starts below the caption. With an origin at 10 mm, a caption of 5 and a height of
    // 20 it runs from 60 to 140 units.
    const QRectF area(origin.x() * Scale, (origin.y() + captionHeight) * Scale, width * Scale, height * Scale);
    auto* rect = new QGraphicsRectItem(area, parent);
    rect->setPen(QPen(Qt::lightGray, 0));
    rect->setBrush(QColor(250, 250, 245));
    // Behind the components, and also behind the band's grip at -0.5, which would otherwise be
    // covered.
    rect->setZValue(-1);
    // Items with a parent belong to the scene through it. Without a parent they have to be added
    // here, and the scene becomes their owner.
    if (!parent) {
        scene->addItem(text);
        scene->addItem(rect);
    }
    return area;
}

// What a component shows on the canvas: a label's caption, a data field in
// brackets, or the kind of component.
QString canvasText(const ReportComponent& c)
{
    if (c.type == ReportComponentType::Label)
        return c.text;
    if (c.type == ReportComponentType::Line || c.type == ReportComponentType::Shape)
        return {};   // their outline says what they are; a caption would cover what they frame
    // The kinds with a fixed form are handled first, because a Calc also has a data field and
    // would otherwise show as plain "[Amount]" instead of "Sum([Amount])".
    if (c.type == ReportComponentType::SystemVariable)
        return QStringLiteral("<") + nameOf(c.variable) + QLatin1Char('>');
    if (c.type == ReportComponentType::Calc)
        return nameOf(c.function) + QStringLiteral("([") + c.dataField + QStringLiteral("])");
    if (!c.dataField.isEmpty())
        return QStringLiteral("[") + c.dataField + QLatin1Char(']');
    // Reached when no field is set: the component's text if it has one, else the caption of its
    // type, so a new component is not an empty box.
    return !c.text.isEmpty() ? c.text : TFormReportDesigner::typeName(c.type);
}

QFont canvasFont(const ReportFont& f)
{
    QFont font(f.family);
    // Points become millimetres and then scene units: 10 pt is 10 * 25.4 / 72 = 3.53 mm, or 14
    // units. The lower limit of 4 keeps very small fonts visible; a font of 1 pt would otherwise
    // come out as 1.
    font.setPixelSize(std::max(4, int(std::lround(f.size * 25.4 / 72 * Scale))));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    return font;
}

constexpr double SubReportCaption = 4;      // mm above a sub-report's inner bands
// Used by canvasHeight() to measure and by addSubReportBands() to draw, so that the frame is as
// tall as what is put into it.
constexpr double InnerBandCaption = 3.5;

// How tall a component is drawn (mm): a sub-report that stretches shows all
// of its inner bands, as it grows to hold them when printed.
double canvasHeight(const ReportComponent& c)
{
    // At least 1 mm, so that a component with no height still has an area that can be seen and
    // clicked.
    double h = std::max(1.0, c.rect.height());
    if (c.type == ReportComponentType::SubReport && c.subReport && c.stretch) {
        // Adds up the caption of the sub-report and, for each inner band, its caption and its
        // height. Inner bands of 20 and 10 mm give 4 + 3.5 + 20 + 3.5 + 10 = 41, so a sub-report
        // set to 20 mm is drawn 41 mm high.
        double inner = SubReportCaption;
        for (const ReportBand& band : c.subReport->bands) {
            double tallest = band.height;
            // An inner component that reaches below its band makes the band taller. The call is
            // recursive, so a sub-report inside a sub-report is measured with its own inner bands.
            for (const ReportComponent& child : band.components)
                tallest = std::max(tallest, child.rect.top() + canvasHeight(child));
            inner += InnerBandCaption + tallest;
        }
        // The set height is a minimum: few inner bands do not make the sub-report smaller than it
        // is in the model.
        h = std::max(h, inner);
    }
    return h;
}

// How far each component is drawn below its place: the growth of every
// component that ends above it (mm).
QList<double> canvasShifts(const QList<ReportComponent>& components)
{
    QList<double> shifts(components.size(), 0.0);
    for (int j = 0; j < components.size(); ++j) {
        // How much taller than its set height the component is drawn; just a stretched sub-report
        // can have growth. The 1 mm minimum appears on both sides so that it does not count as
        // growth.
        const double growth = canvasHeight(components[j]) - std::max(1.0, components[j].rect.height());
        if (growth <= 0)
            continue;
        // A component moves down when its top is at or below the bottom of the grown one; one
        // beside it stays. A sub-report that ends at 25 mm and grows by 21 shifts a label at 25
        // down to 46, and the growth of several sub-reports adds up. The small tolerance lets
        // edges that touch count as below despite rounding.
        for (int i = 0; i < components.size(); ++i)
            if (i != j && components[j].rect.bottom() <= components[i].rect.top() + 1e-6)
                shifts[i] += growth;
    }
    return shifts;
}

// The outline and text of a component inside a parent (sub-report bands
// are drawn this way: seen, not edited).
void addComponentPicture(QGraphicsItem* parent, const ReportComponent& c, QPointF origin)
{
    // The origin is the top left of the inner band's area in millimetres, to which the component's
    // own position is added.
    const QRectF r((origin.x() + c.rect.left()) * Scale, (origin.y() + c.rect.top()) * Scale,
                   std::max(1.0, c.rect.width()) * Scale, canvasHeight(c) * Scale);
    // A plain rectangle and not a ComponentItem, so the selection code, which looks for that
    // class, passes over it.
    auto* frame = new QGraphicsRectItem(r, parent);
    frame->setPen(QPen(QColor(120, 140, 180), 0, Qt::DotLine));
    auto* text = new QGraphicsSimpleTextItem(canvasText(c), frame);
    text->setFont(canvasFont(c.font));
    text->setPos(r.topLeft() + QPointF(2, 1));
}

// Inner bands of a sub-report, one under the other from its top (mm).
void addSubReportBands(QGraphicsItem* parent, const ReportComponent& c, QPointF origin)
{
    // A component without an inner report has nothing to draw; that also ends the recursion.
    if (!c.subReport)
        return;
    double y = origin.y();
    for (const ReportBand& band : c.subReport->bands) {
        QString caption = bandCaption(band.type);
        // An inner band's own view wins over the one of the whole sub-report, and with neither the
        // caption shows the band type alone.
        if (!band.dataView.isEmpty() || !c.subReport->dataView.isEmpty())
            caption += QStringLiteral(": ") + (band.dataView.isEmpty() ? c.subReport->dataView : band.dataView);
        // The same rule as in canvasHeight(). If the two came apart, the inner bands would run out
        // of the frame or leave a gap at its end.
        double height = band.height;
        for (const ReportComponent& inner : band.components)
            height = std::max(height, inner.rect.top() + canvasHeight(inner));
        addBandStrip(nullptr, parent, caption, QPointF(origin.x(), y), c.rect.width(), height, InnerBandCaption);
        // Moves past the caption, so the components below are placed from the top of the band's
        // area.
        y += InnerBandCaption;
        for (const ReportComponent& inner : band.components) {
            addComponentPicture(parent, inner, QPointF(origin.x(), y));
            if (inner.type == ReportComponentType::SubReport)
                addSubReportBands(parent, inner,
                                  QPointF(origin.x() + inner.rect.left(), y + inner.rect.top() + SubReportCaption));
        }
        y += height;
    }
}

} // namespace

// One list feeds both the tool bars, in this order with a tab for each page text, and typeName().
// A component type without an entry could not be placed from the palette and would have an empty
// caption.
QList<TFormReportDesigner::PaletteEntry> TFormReportDesigner::palette()
{
    const QString standard = QStringLiteral("Standard Components");
    const QString data = QStringLiteral("Data Components");
    const QString advanced = QStringLiteral("Advanced Components");
    return {
        {standard, QStringLiteral("Label"), QStringLiteral("Label"), ReportComponentType::Label},
        {standard, QStringLiteral("Image"), QStringLiteral("Image"), ReportComponentType::Image},
        {standard, QStringLiteral("Line"), QStringLiteral("Line"), ReportComponentType::Line},
        {standard, QStringLiteral("Shape"), QStringLiteral("Shape"), ReportComponentType::Shape},
        {standard, QStringLiteral("SystemVariable"), QStringLiteral("System Variable"), ReportComponentType::SystemVariable},
        {data, QStringLiteral("DBText"), QStringLiteral("DBText"), ReportComponentType::DBText},
        {data, QStringLiteral("DBMemo"), QStringLiteral("DBMemo"), ReportComponentType::DBMemo},
        {data, QStringLiteral("DBCalc"), QStringLiteral("DBCalc"), ReportComponentType::Calc},
        {data, QStringLiteral("Picture from file name"), QStringLiteral("DBImageFromFileName"), ReportComponentType::DBImage},
        {advanced, QStringLiteral("SubReport"), QStringLiteral("SubReport"), ReportComponentType::SubReport},
    };
}

QString TFormReportDesigner::typeName(ReportComponentType type)
{
    for (const PaletteEntry& e : palette())
        if (e.type == type)
            return e.caption;
    return {};
}

// The host is kept by reference and holds the template being edited, so it has to outlive the
// dialog.
TFormReportDesigner::TFormReportDesigner(TFormReports& host, QWidget* parent) : QDialog(parent), host_(host)
{
    setWindowTitle(QStringLiteral("Vorn Print Template Editor"));
    setSizeGripEnabled(true);
    setMinimumSize(640, 480);
    auto* layout = new QVBoxLayout(this);
    auto* menus = new QMenuBar(this);
    layout->setMenuBar(menus);

    // File: saving goes to the host's template only; there is no "save to file".
    QMenu* file = menus->addMenu(QStringLiteral("&File"));
    QAction* saveAction = file->addAction(QStringLiteral("&Save"), this, [this] { save(); });
    saveAction->setShortcut(QKeySequence::Save);
    file->addAction(QStringLiteral("Page &Setup..."), this, [this] { pageSetup(); });
    file->addAction(QStringLiteral("Print Pre&view..."), this, [this] { preview(); });
    file->addSeparator();
    file->addAction(QStringLiteral("&Close"), this, &QDialog::close);
    QMenu* edit = menus->addMenu(QStringLiteral("&Edit"));
    QAction* undoAction = edit->addAction(QStringLiteral("&Undo"), this, [this] { undo(); });
    undoAction->setShortcut(QKeySequence::Undo);
    QAction* redoAction = edit->addAction(QStringLiteral("&Redo"), this, [this] { redo(); });
    redoAction->setShortcut(QKeySequence::Redo);
    // Kept so that updateActions() can enable them as the undo and redo lists fill and empty.
    undoAction_ = undoAction;
    redoAction_ = redoAction;
    edit->addSeparator();
    QAction* deleteAction = edit->addAction(QStringLiteral("&Delete"), this, [this] { deleteSelection(); });
    QAction* selectAllAction = edit->addAction(QStringLiteral("Select &All"), this, [this] { selectAll(); });
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    // Limits Ctrl+A to the canvas, to which the action is added below. With the focus in the SQL
    // editor or a table the key keeps its usual meaning there.
    selectAllAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The align commands line the others up with the first one selected.
    alignMenu_ = menus->addMenu(QStringLiteral("&Align"));
    // An entry with a null caption stands for a separator; its Align value is a filler that
    // nothing reads.
    const std::pair<const char*, Align> aligns[] = {
        {"Align &Left Edges", Align::Lefts},
        {"Align &Right Edges", Align::Rights},
        {"Align &Tops", Align::Tops},
        {"Align &Bottoms", Align::Bottoms},
        {"Align Horizontal &Centres", Align::HorizontalCentres},
        {"Align &Vertical Centres", Align::VerticalCentres},
        {nullptr, Align::Lefts},
        {"Same &Width", Align::SameWidth},
        {"Same &Height", Align::SameHeight},
        {"Same &Size", Align::SameSize},
    };
    for (const auto& [caption, how] : aligns) {
        if (!caption) {
            alignMenu_->addSeparator();
            continue;
        }
        alignActions_.append(alignMenu_->addAction(QString::fromLatin1(caption), this, [this, how] { alignSelection(how); }));
    }
    alignMenu_->addSeparator();
    QAction* gridAction = alignMenu_->addAction(QStringLiteral("Align to &Grid"), this, [this] { alignSelectionToGrid(); });
    // Delete has to stay first: showContextMenu() takes the first action of this list.
    selectionActions_ = {deleteAction, gridAction};
    QMenu* report = menus->addMenu(QStringLiteral("&Report"));
    QMenu* bands = report->addMenu(QStringLiteral("Add &Band"));
    // Counts through the enum from Title to PageFooter, so the band types must have consecutive
    // values. They appear in the menu in that order.
    for (int t = int(ReportBandType::Title); t <= int(ReportBandType::PageFooter); ++t)
        bands->addAction(bandCaption(ReportBandType(t)), this, [this, t] { addBand(t); });
    report->addAction(QStringLiteral("&Remove Band"), this, [this] {
        // A band_ of -1 means that no band is current.
        if (band_ >= 0)
            removeBand(band_);
    });
    QMenu* help = menus->addMenu(QStringLiteral("&Help"));
    QAction* helpAction = help->addAction(QStringLiteral("&Contents"), this, [] { ShowHelpContext(HelpContext); });
    helpAction->setShortcut(QKeySequence::HelpContents);
    addAction(helpAction);

    Pages = new QTabWidget;
    layout->addWidget(Pages, 1);

    // Design page: palette, canvas, properties.
    auto* design = new QWidget;
    auto* dl = new QVBoxLayout(design);
    dl->setContentsMargins(0, 0, 0, 0);
    auto* paletteTabs = new QTabWidget;
    // An action group is exclusive by default, so checking one tool unchecks the one before it.
    paletteGroup_ = new QActionGroup(this);
    QMap<QString, QToolBar*> paletteBars;
    auto* selectAction = new QAction(QStringLiteral("Select"), this);
    selectAction->setCheckable(true);
    selectAction->setChecked(true);
    // Added first and without data. eventFilter() depends on both: a checked action without data
    // means no tool is armed, and the first action of the group is the one it returns to after
    // placing a component.
    paletteGroup_->addAction(selectAction);
    for (const PaletteEntry& e : palette()) {
        // A reference into the map: the first use of a page inserts a null pointer, and the bar
        // made for it is stored through the reference for the next entries of that page.
        QToolBar*& bar = paletteBars[e.page];
        if (!bar) {
            bar = new QToolBar;
            bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
            paletteTabs->addTab(bar, e.page);
        }
        QAction* a = bar->addAction(e.caption);
        a->setToolTip(e.hint);
        a->setCheckable(true);
        // The component type travels with the action; eventFilter() reads it back when the canvas
        // is clicked.
        a->setData(int(e.type));
        paletteGroup_->addAction(a);
    }
    // Zoom scales the view only; the canvas keeps its own units.
    Zoom = new QComboBox;
    for (int percent : {50, 75, 100, 125, 150, 200})
        Zoom->addItem(QStringLiteral("%1%").arg(percent), percent / 100.0);
    // Index 2 is 100 percent. The item's data is the factor, here 1.0, which is also what the
    // settings store.
    Zoom->setCurrentIndex(2);
    Zoom->setToolTip(QStringLiteral("Zoom"));
    paletteTabs->setCornerWidget(Zoom, Qt::TopRightCorner);
    paletteTabs->setMaximumHeight(paletteTabs->sizeHint().height());
    dl->addWidget(paletteTabs);
    auto* split = new QSplitter;
    scene_ = new QGraphicsScene(this);
    View = new QGraphicsView(scene_);
    View->setAcceptDrops(true);
    // A graphics view gets its mouse and drag events through its viewport, so the filter has to
    // sit there and not on the view.
    View->viewport()->installEventFilter(this);
    View->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    View->setDragMode(QGraphicsView::RubberBandDrag);
    View->setContextMenuPolicy(Qt::CustomContextMenu);
    // The canvas takes the focus on a click and by Tab; keyPressEvent() handles arrows and Delete
    // just while it has it.
    View->setFocusPolicy(Qt::StrongFocus);
    View->addAction(selectAllAction);
    connect(Zoom, &QComboBox::currentIndexChanged, this, [this] {
        const double z = Zoom->currentData().toDouble();
        // setTransform() replaces the previous transform, so one zoom does not multiply with the
        // next.
        View->setTransform(QTransform::fromScale(z, z));
    });
    connect(View, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { showContextMenu(pos); });
    split->addWidget(View);
    Properties = new QTableWidget(0, 2);
    Properties->setHorizontalHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    Properties->horizontalHeader()->setStretchLastSection(true);
    Properties->verticalHeader()->setVisible(false);
    split->addWidget(Properties);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setSizes({640, 300});
    Properties->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    dl->addWidget(split, 1);
    Pages->addTab(design, QStringLiteral("Design"));

    // Data page: the data views with their SQL and fields.
    auto* data = new QWidget;
    auto* dataLayout = new QHBoxLayout(data);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Data views:")));
    DataViews = new QListWidget;
    left->addWidget(DataViews, 1);
    auto* addView = new QPushButton(QStringLiteral("&New View"));
    left->addWidget(addView);
    left->addWidget(new QLabel(QStringLiteral("Fields (drag onto a band):")));
    FieldList = new QListWidget;
    FieldList->setDragEnabled(true);
    left->addWidget(FieldList, 1);
    dataLayout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("SQL:")));
    QString editorError;
    SqlEditor = NewCodeEditor(CodeEditor::Language::Sql, &editorError);
    if (!editorError.isEmpty())
        ShowWarning(editorError);
    right->addWidget(SqlEditor->widget(), 1);
    auto* apply = new QPushButton(QStringLiteral("&Check and Apply SQL"));
    right->addWidget(apply, 0, Qt::AlignRight);
    auto* masterRow = new QHBoxLayout;
    masterRow->addWidget(new QLabel(QStringLiteral("Master view:")));
    MasterView = new QLineEdit;
    masterRow->addWidget(MasterView, 1);
    right->addLayout(masterRow);
    auto* tables = new QHBoxLayout;
    auto* linkBox = new QVBoxLayout;
    linkBox->addWidget(new QLabel(QStringLiteral("Links to the master:")));
    Links = new QTableWidget(0, 2);
    Links->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Master field")});
    linkBox->addWidget(Links);
    tables->addLayout(linkBox);
    auto* criteriaBox = new QVBoxLayout;
    criteriaBox->addWidget(new QLabel(QStringLiteral("Criteria:")));
    Criteria = new QTableWidget(0, 3);
    Criteria->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Operator"), QStringLiteral("Value")});
    criteriaBox->addWidget(Criteria);
    tables->addLayout(criteriaBox);
    for (QTableWidget* t : {Links, Criteria}) {
        t->verticalHeader()->setVisible(false);
        t->horizontalHeader()->setStretchLastSection(true);
        t->setMaximumHeight(130);
    }
    right->addLayout(tables);
    auto* tableButtons = new QHBoxLayout;
    auto* addLink = new QPushButton(QStringLiteral("Add &Link"));
    auto* addCriterion = new QPushButton(QStringLiteral("Add C&riterion"));
    auto* removeRow = new QPushButton(QStringLiteral("Remove Ro&w"));
    auto* applyData = new QPushButton(QStringLiteral("A&pply Links and Criteria"));
    tableButtons->addWidget(addLink);
    tableButtons->addWidget(addCriterion);
    tableButtons->addWidget(removeRow);
    tableButtons->addStretch();
    tableButtons->addWidget(applyData);
    right->addLayout(tableButtons);
    connect(addLink, &QPushButton::clicked, this, [this] {
        appendRow(Links, {QString(), QString()});
    });
    connect(addCriterion, &QPushButton::clicked, this, [this] {
        // Starts with "equal" because the apply handler refuses an empty operator.
        appendRow(Criteria, {QString(), QStringLiteral("equal"), QString()});
    });
    connect(removeRow, &QPushButton::clicked, this, [this] {
        QTableWidget* t = Criteria->hasFocus() || Criteria->currentRow() >= 0 ? Criteria : Links;
        if (t->currentRow() >= 0)
            t->removeRow(t->currentRow());
    });
    connect(applyData, &QPushButton::clicked, this, [this] {
        QListWidgetItem* item = DataViews->currentItem();
        if (!item)
            return;
        const QString view = item->text();
        // A table cell can be without an item, which reads as empty text here.
        auto text = [](QTableWidget* t, int r, int c) { return t->item(r, c) ? t->item(r, c)->text().trimmed() : QString(); };
        QList<ReportDataLink> links;
        // A row without a field name is left out, so a row that was added and never filled in does
        // no harm.
        for (int r = 0; r < Links->rowCount(); ++r)
            if (!text(Links, r, 0).isEmpty())
                links.append({text(Links, r, 0), text(Links, r, 1)});
        QList<ReportCriterion> criteria;
        for (int r = 0; r < Criteria->rowCount(); ++r) {
            if (text(Criteria, r, 0).isEmpty())
                continue;
            // Lower case makes "In List" match. An unknown operator returns before anything is
            // stored, so neither the links nor the criteria change.
            const QString op = text(Criteria, r, 1).toLower();
            if (op != u"equal" && op != u"in list") {
                ShowError(QStringLiteral("Unknown operator \"") + op + QStringLiteral("\". Use \"equal\" or \"in list\"."));
                return;
            }
            criteria.append({text(Criteria, r, 0), op == u"equal" ? ReportCriterionOperator::Equal
                                                                   : ReportCriterionOperator::InList,
                             text(Criteria, r, 2)});
        }
        // The links go first, and the criteria are tried just when the links were accepted. Each
        // call makes its own checks and shows its own error.
        if (setDataViewLinks(view, MasterView->text().trimmed(), links))
            setDataViewCriteria(view, criteria);
    });
    dataLayout->addLayout(right, 2);
    Pages->addTab(data, QStringLiteral("Data"));

    auto* buttons = new QHBoxLayout;
    auto* helpButton = new QPushButton(QStringLiteral("&Help"));
    auto* previewButton = new QPushButton(QStringLiteral("Pre&view..."));
    auto* saveButton = new QPushButton(QStringLiteral("&Save"));
    auto* closeButton = new QPushButton(QStringLiteral("&Close"));
    buttons->addWidget(helpButton);
    buttons->addStretch();
    buttons->addWidget(previewButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    connect(helpButton, &QPushButton::clicked, this, [] { ShowHelpContext(HelpContext); });
    // Qualified because the designer's own setProperty(), which edits components, hides the one of
    // QObject.
    QObject::setProperty("helpContext", HelpContext);
    connect(previewButton, &QPushButton::clicked, this, [this] { preview(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    connect(Properties, &QTableWidget::cellChanged, this, [this](int row, int column) {
        // Column 0 holds the property's name and is not edited. While the table is being filled
        // the signal comes from the program and not from the user.
        if (filling_ || column != 1)
            return;
        // Both texts are copied now, since the rows they come from are gone once the edit has
        // rebuilt the table.
        const QString name = Properties->item(row, 0)->text();
        const QString value = Properties->item(row, 1)->text();
        // The edit rebuilds the table: not while it is still reporting the change.
        QTimer::singleShot(0, this, [this, name, value] {
            if (!setProperty(name, value))
                fillProperties();
        });
    });
    // rebuild() deletes the selected items and selects their successors. Without the check those
    // signals would overwrite the very selection that is being restored.
    connect(scene_, &QGraphicsScene::selectionChanged, this, [this] {
        if (!filling_)
            syncSelectionFromScene();
    });
    connect(DataViews, &QListWidget::currentRowChanged, this, [this](int row) { showDataView(row); });
    connect(addView, &QPushButton::clicked, this, [this] {
        QString name = QStringLiteral("Query_View%1").arg(host_.report().dataViews.size() + 1);
        if (!prompts().askText({QStringLiteral("New data view"), QStringLiteral("Name"), name}, name) ||
            name.trimmed().isEmpty())
            return;
        ReportDataView v;
        v.name = name.trimmed();
        v.sql = QStringLiteral("SELECT PropertyID FROM Properties");
        host_.report().dataViews.append(v);
        changed();
        // changed() redraws the canvas but not the list of views, so the list is filled here.
        // Choosing the new last row then shows the view through currentRowChanged.
        fillDataViews();
        DataViews->setCurrentRow(DataViews->count() - 1);
    });
    connect(apply, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = DataViews->currentItem())
            setDataViewSql(item->text(), SqlEditor->text());
    });

    // The template as opened is the bottom of the undo list. It is added directly, because
    // changed() would mark the template as modified before the user has touched it.
    undo_.append(host_.report().toXml());
    // The widgets have to exist by now: rebuild() fills the scene and the property table,
    // fillDataViews() the data page, and loadSettings() sets the zoom and the page.
    rebuild();
    fillDataViews();
    loadSettings();
}

TFormReportDesigner::~TFormReportDesigner()
{
    // The scene outlives this object's members while it deletes its items, and
    // each deletion changes the selection: nothing of ours may react any more.
    scene_->disconnect(this);
}

void TFormReportDesigner::loadSettings()
{
    // The designer's own settings live beside the program's common data.
    QSettings ini(CommonAppDataFolder + QStringLiteral("RBuilder.ini"), QSettings::IniFormat);
    const QByteArray geometry = ini.value(QStringLiteral("Designer/Geometry")).toByteArray();
    // On a first start, or with a geometry that cannot be restored, the window opens at 1100 by
    // 760.
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(1100, 760);
    const int zoom = Zoom->findData(ini.value(QStringLiteral("Designer/Zoom"), 1.0).toDouble());
    // A stored factor that is not in the list gives -1 and falls back to index 2, which is 100
    // percent.
    Zoom->setCurrentIndex(zoom >= 0 ? zoom : 2);
    Pages->setCurrentIndex(0);
}

void TFormReportDesigner::saveSettings()
{
    // With no folder the file name would be relative and the settings would land in the working
    // directory, so nothing is written.
    if (CommonAppDataFolder.isEmpty())
        return;
    QSettings ini(CommonAppDataFolder + QStringLiteral("RBuilder.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Designer/Geometry"), saveGeometry());
    ini.setValue(QStringLiteral("Designer/Zoom"), Zoom->currentData());
}

// Turns a pair of band and index into the component, or null when it no longer exists. The pointer
// goes into the template's list and holds until components or bands are added, removed or
// replaced.
ReportComponent* TFormReportDesigner::component(std::pair<int, int> at)
{
    ReportTemplate& r = host_.report();
    const auto [band, index] = at;
    // The band is checked before its component list is read, so a stale pair cannot index outside
    // the bands.
    if (band < 0 || band >= r.bands.size() || index < 0 || index >= r.bands[band].components.size())
        return nullptr;
    return &r.bands[band].components[index];
}

const ReportComponent* TFormReportDesigner::component(std::pair<int, int> at) const
{
    // Casting away const is harmless here because the other overload just looks the component up.
    return const_cast<TFormReportDesigner*>(this)->component(at);
}

// The anchor of the selection: the first selected component, whose type is shown and to which the
// align commands line up the others.
ReportComponent* TFormReportDesigner::current()
{
    return selection_.isEmpty() ? nullptr : component(selection_.first());
}

const ReportComponent* TFormReportDesigner::current() const
{
    return const_cast<TFormReportDesigner*>(this)->current();
}

// Draws the canvas anew from the model and selects again what selection_ names. It deletes the
// existing items, so it must not run while one of them is handling an event.
void TFormReportDesigner::rebuild()
{
    // Clearing the scene changes its selection; the flag keeps syncSelectionFromScene() from
    // emptying selection_ in response.
    filling_ = true;
    scene_->clear();
    bandTops_.clear();
    const ReportTemplate& r = host_.report();
    // The width between the margins: a page 210 mm wide with margins of 10 on both sides gives
    // bands of 190.
    const double width = r.page.size().width() - r.page.leftMargin - r.page.rightMargin;
    double y = 0;
    for (int b = 0; b < r.bands.size(); ++b) {
        const ReportBand& band = r.bands[b];
        bandTops_.append(y);
        // A sub-report is drawn grown to its inner bands and pushes down what
        // lies below it, as in print; the area holds it all, and a dashed line
        // marks the band's own height.
        const QList<double> shifts = canvasShifts(band.components);
        double height = band.height;
        // The area reaches down to the lowest component as drawn. In a band of 30 mm, a sub-report
        // at 5 that is drawn 41 high makes it 46.
        for (int i = 0; i < band.components.size(); ++i)
            height = std::max(height, band.components[i].rect.top() + shifts[i] + canvasHeight(band.components[i]));
        const QRectF area = addBandStrip(
            scene_, nullptr, bandCaption(band.type) + (band.dataView.isEmpty() ? QString() : QStringLiteral(": ") + band.dataView),
            QPointF(0, y), width, height, 5);
        // The grip gets the band's own height and not the drawn one, so a drag changes the value
        // in the model from where it really stands.
        auto* grip = new BandGripItem(area, band.height);
        grip->resized = [this, b](double h) {
            // Posted for later: setBandHeight() rebuilds the scene and so deletes this grip, whose
            // release handler is still running.
            QTimer::singleShot(0, this, [this, b, h] { setBandHeight(b, h); });
        };
        scene_->addItem(grip);
        if (height > band.height)
            scene_->addLine(QLineF(area.left(), area.top() + band.height * Scale, area.right(), area.top() + band.height * Scale),
                            QPen(Qt::gray, 0, Qt::DashLine))->setZValue(-1);
        // The 5 mm of the caption, the same number as passed to addBandStrip() above and used by
        // the hit test in eventFilter(). If one changes, the others must follow.
        y += 5;
        for (int i = 0; i < band.components.size(); ++i) {
            const ReportComponent& c = band.components[i];
            const double top = c.rect.top() + shifts[i];
            const QRectF rect(c.rect.left() * Scale, (y + top) * Scale, std::max(1.0, c.rect.width()) * Scale,
                              canvasHeight(c) * Scale);
            auto* item = new ComponentItem(b, i, rect);
            item->setPen(QPen(QColor(60, 90, 160), 0));
            // Lines and shapes get no fill, so what they frame stays visible.
            if (c.type != ReportComponentType::Line && c.type != ReportComponentType::Shape)
                item->setBrush(QColor(220, 230, 250, 120));
            item->setToolTip(c.type == ReportComponentType::DBImage ? GetDescription(c) : c.name);
            auto* label = new QGraphicsSimpleTextItem(canvasText(c), item->clip);
            label->setFont(canvasFont(c.font));
            label->setPos(rect.topLeft() + QPointF(2, 1));
            if (c.type == ReportComponentType::SubReport) {
                // Replaces the text set above: a sub-report shows its type and data view. Its
                // inner bands start below this line, at SubReportCaption.
                label->setText(typeName(c.type) + (c.dataView.isEmpty() ? QString() : QStringLiteral(": ") + c.dataView));
                addSubReportBands(item->clip, c, QPointF(c.rect.left(), y + top + SubReportCaption));
            }
            // The model changes after the mouse is released, outside the
            // item's own handler: the rebuild deletes the item.
            item->moved = [this](QPointF delta) {
                QTimer::singleShot(0, this, [this, delta] { moveSelection(delta.x(), delta.y()); });
            };
            item->resized = [this](Qt::Edges edges, QPointF delta) {
                QTimer::singleShot(0, this, [this, edges, delta] { resizeSelectionEdges(edges, delta.x(), delta.y()); });
            };
            scene_->addItem(item);
            // The selection survives the rebuild by its indexes. Deleting or inserting components
            // without adjusting selection_ would select different ones here.
            if (selection_.contains({b, i})) {
                item->setSelected(true);
                item->showHandles(true);
            }
        }
        y += height;
    }
    // A last entry for the end of the last band. The hit test compares with the next band's top,
    // so the list has one entry more than there are bands.
    bandTops_.append(y);
    scene_->setSceneRect(QRectF(0, 0, width * Scale + 20, y * Scale + 20));
    // Cleared before fillProperties(), which sets and clears the flag itself.
    filling_ = false;
    fillProperties();
}

// Carries a selection made with the mouse over to selection_. It changes grips and properties but
// does not rebuild, as the signal often comes from within an item's own mouse handler.
void TFormReportDesigner::syncSelectionFromScene()
{
    QList<std::pair<int, int>> now;
    for (QGraphicsItem* item : scene_->selectedItems())
        if (auto* c = dynamic_cast<ComponentItem*>(item))
            now.append({c->band, c->index});
    // The scene returns its selected items in no promised order. Sorting makes newly selected ones
    // join in the order of band and index.
    std::sort(now.begin(), now.end());
    // Those selected before keep their order, so the anchor stays first.
    QList<std::pair<int, int>> ordered;
    // If B was selected before and a rubber band now covers A, B and C, the result is B, A, C, and
    // B stays the anchor.
    for (const auto& at : selection_)
        if (now.contains(at))
            ordered.append(at);
    for (const auto& at : now)
        if (!ordered.contains(at))
            ordered.append(at);
    selection_ = ordered;
    // The current band follows the anchor. With an empty selection it stays as it is, so the band
    // that was clicked keeps its properties on show.
    if (!selection_.isEmpty())
        band_ = selection_.first().first;
    for (QGraphicsItem* item : scene_->items())
        if (auto* c = dynamic_cast<ComponentItem*>(item))
            c->showHandles(c->isSelected());
    fillProperties();
}

// The properties to list: those common to all selected components, in the order of the first, or
// the band's height when nothing is selected. A label and a line together share Left, Top, Width
// and Height.
QStringList TFormReportDesigner::propertyNames() const
{
    if (selection_.isEmpty())
        return band_ >= 0 && band_ < host_.report().bands.size() ? QStringList{QStringLiteral("Band Height")} : QStringList();
    QStringList names;
    bool first = true;
    for (const auto& at : selection_) {
        const ReportComponent* c = component(at);
        if (!c)
            continue;
        const QStringList own = componentPropertyNames(*c);
        // The first component found sets the list and the others can just take away from it. A
        // separate flag is needed, since an empty list could also be the result of the components
        // sharing nothing.
        if (first)
            names = own;
        else
            names.removeIf([&](const QString& n) { return !own.contains(n); });
        first = false;
    }
    if (selection_.size() > 1)
        names.removeAll(QStringLiteral("Name"));   // names are one component's own
    return names;
}

// An empty result means that the property has no fixed list; fillProperties() then asks
// dataChoices(), and if that is empty too the value is typed.
QStringList TFormReportDesigner::propertyChoices(const QString& name)
{
    if (name == u"VarType") return VarTypes;
    if (name == u"CalcType") return CalcTypes;
    if (name == u"Bold" || name == u"Italic" || name == u"AutoDisplay") return Booleans;
    if (name == u"TextAlignment") return TextAlignments;
    if (name == u"GraphicType") return {GraphicTypeBitmap, GraphicTypeMetaFile};
    if (name == u"Position") return LinePositions;
    if (name == u"ShapeType") return ShapeTypes;
    return {};
}

// Fills the property table from the model. It is also the way a refused edit is taken back: the
// callers of setProperty() run it when that returns false, and the old value reappears.
void TFormReportDesigner::fillProperties()
{
    filling_ = true;
    Properties->setRowCount(0);
    auto row = [this](const QString& name, const QString& value, bool editable) {
        const int r = appendRow(Properties, {name, value});
        // Enabled without being editable, so the name cannot be typed over.
        Properties->item(r, 0)->setFlags(Qt::ItemIsEnabled);
        if (!editable)
            Properties->item(r, 1)->setFlags(Qt::ItemIsEnabled);
        return r;
    };
    if (const ReportComponent* c = current())
        row(QStringLiteral("Type"), selection_.size() == 1 ? typeName(c->type)
                                                           : QStringLiteral("%1 components").arg(selection_.size()),
            false);
    for (const QString& name : propertyNames()) {
        const QString value = property(name);
        QStringList choices = propertyChoices(name);
        if (choices.isEmpty())
            choices = dataChoices(name, value);
        // With a list of choices the cell under the combo box is made read-only, leaving the box
        // as the way to change the value.
        const int r = row(name, value, choices.isEmpty());
        if (choices.isEmpty())
            continue;
        // Enumerated values are picked from a list, never typed.
        auto* box = new QComboBox;
        box->addItems(choices);
        box->setCurrentIndex(choices.indexOf(value));   // none where the selected differ
        box->setFrame(false);
        Properties->setCellWidget(r, 1, box);
        // activated comes when the user picks an item and not from setCurrentIndex() above, so
        // filling the box does not edit the component.
        connect(box, &QComboBox::activated, this, [this, name, box](int) {
            // The text is copied and the edit posted, because setting the property rebuilds the
            // table and deletes this box while its signal is still being delivered.
            const QString picked = box->currentText();
            QTimer::singleShot(0, this, [this, name, picked] {
                if (!setProperty(name, picked))
                    fillProperties();
            });
        });
    }
    filling_ = false;
    updateActions();
}

void TFormReportDesigner::updateActions()
{
    // Lining up needs an anchor and at least one other component.
    for (QAction* a : alignActions_)
        a->setEnabled(selection_.size() > 1);
    for (QAction* a : selectionActions_)
        a->setEnabled(!selection_.isEmpty());
    undoAction_->setEnabled(canUndo());
    redoAction_->setEnabled(canRedo());
}

void TFormReportDesigner::showContextMenu(const QPoint& pos)
{
    QMenu menu(this);
    // These are the same actions as in the menu bar, so they are already enabled or disabled to
    // suit the selection. The menu does not own them.
    menu.addActions(alignMenu_->actions());
    menu.addSeparator();
    menu.addActions(selectionActions_.mid(0, 1));   // Delete
    menu.exec(View->viewport()->mapToGlobal(pos));
}

QString TFormReportDesigner::property(const QString& name) const
{
    if (name == u"Band Height")
        return band_ >= 0 && band_ < host_.report().bands.size() ? number(host_.report().bands[band_].height) : QString();
    // Names differ between components, so a multiple selection has none to show.
    if (name == u"Name" && selection_.size() != 1)
        return {};
    // The value every selected component with the property shares.
    std::optional<QString> shared;
    for (const auto& at : selection_) {
        const ReportComponent* c = component(at);
        if (!c || !componentPropertyNames(*c).contains(name))
            continue;
        const QString value = componentProperty(*c, name);
        if (shared && *shared != value)
            return {};
        shared = value;
    }
    return shared.value_or(QString());
}

// Applies an edit from the property table to the band or to the whole selection. On false nothing
// has been stored in a component, and the callers show the old values again.
bool TFormReportDesigner::setProperty(const QString& name, const QString& value)
{
    if (name == u"Band Height") {
        bool ok = false;
        const double h = value.toDouble(&ok);
        return ok && setBandHeight(band_, h);
    }
    if (name == u"Name") {
        const ReportComponent* c = current();
        if (!c || selection_.size() != 1)
            return false;
        // Names are compared without case. The component itself is left out, so changing "label1"
        // to "Label1" is allowed.
        for (const ReportBand& b : host_.report().bands)
            for (const ReportComponent& other : b.components)
                if (&other != c && other.name.compare(value.trimmed(), Qt::CaseInsensitive) == 0) {
                    ShowError(QStringLiteral("A component named \"") + value.trimmed() +
                              QStringLiteral("\" already exists."));
                    return false;
                }
    }
    // Every selected component takes the value, or none does.
    QList<std::pair<ReportComponent*, ReportComponent>> edits;
    for (const auto& at : selection_) {
        ReportComponent* c = component(at);
        if (!c || !componentPropertyNames(*c).contains(name))
            continue;
        // The value is tried on a copy. If the third of three components refuses it, the first two
        // have not been changed yet.
        ReportComponent edited = *c;
        if (!setComponentProperty(edited, name, value))
            return false;
        edits.append({c, edited});
    }
    // No selected component has this property, so there is nothing to store and no undo step to
    // make.
    if (edits.isEmpty())
        return false;
    for (auto& [c, edited] : edits)
        *c = edited;
    changed();
    return true;
}

// Adds a component at a position in millimetres within the band and returns its new name, or an
// empty string when the band does not exist.
QString TFormReportDesigner::addComponent(ReportComponentType type, int band, QPointF at, const QString& field)
{
    ReportTemplate& r = host_.report();
    if (band < 0 || band >= r.bands.size())
        return {};
    ReportComponent c;
    c.type = type;
    // A name no other component has.
    QSet<QString> taken;
    // Collected in lower case, because setProperty() also treats names that differ just in case as
    // the same.
    for (const ReportBand& b : r.bands)
        for (const ReportComponent& other : b.components)
            taken.insert(other.name.toLower());
    const QString base = type == ReportComponentType::DBImage ? QStringLiteral("DBImageFromFileName") : typeName(type);
    int n = 1;
    // Takes the lowest free number: with Label1 and Label3 present the next label is Label2.
    while (taken.contains((base + QString::number(n)).toLower()))
        ++n;
    c.name = base + QString::number(n);
    const bool picture = type == ReportComponentType::DBImage || type == ReportComponentType::Image;
    const bool subReport = type == ReportComponentType::SubReport;
    c.rect = QRectF(snap(at.x()), snap(at.y()), picture ? 40 : type == ReportComponentType::Line ? 50 : subReport ? 120 : 30,
                    picture ? 30 : type == ReportComponentType::Line ? 1 : subReport ? 20 : 6);
    c.dataField = field;
    if (type == ReportComponentType::Label)
        c.text = QStringLiteral("Label");
    // A memo's text can be long, so it starts out wrapping its lines and growing with them.
    if (type == ReportComponentType::DBMemo)
        c.wordWrap = c.stretch = true;
    if (subReport) {
        c.stretch = true;
        // A new sub-report gets its inner report at once; without one, canvasHeight() and
        // addSubReportBands() would have no bands to look at.
        c.subReport = std::make_shared<ReportSubReport>();
    }
    r.bands[band].components.append(c);
    band_ = band;
    // The new component was appended, so its index is the count less one. addDataComponent()
    // relies on it being selected, as it fetches it through current().
    selection_ = {{band, int(r.bands[band].components.size()) - 1}};
    changed();
    return c.name;
}

void TFormReportDesigner::addDataComponent(ReportComponentType type, int band, QPointF at, const QString& view,
                                           const QString& field)
{
    // The view goes in before the snapshot, so one undo takes the drop back whole.
    if (addComponent(type, band, at, field).isEmpty() || view.isEmpty())
        return;
    if (ReportComponent* c = current()) {
        c->dataView = view;
        // addComponent() has just stored a snapshot without the view. It is taken off, and
        // changed() stores one with the view in its place, so the list grows by one entry for the
        // drop.
        undo_.removeLast();
        changed();
    }
}

void TFormReportDesigner::addBand(int bandType)
{
    ReportBand b;
    b.type = ReportBandType(bandType);
    b.height = 20;
    // A detail band repeats over data, so it starts with the first data view if the template has
    // one.
    if (b.type == ReportBandType::Detail && !host_.report().dataViews.isEmpty())
        b.dataView = host_.report().dataViews.first().name;
    // Bands stay in printing order.
    QList<ReportBand>& bands = host_.report().bands;
    int at = 0;
    // The less-or-equal puts a new band after those of the same type: adding a second Detail to
    // Title, Detail, PageFooter inserts it at index 2.
    while (at < bands.size() && int(bands[at].type) <= bandType)
        ++at;
    bands.insert(at, b);
    band_ = at;
    // Bands after the new one have moved up by one, so the old index pairs would point into the
    // wrong bands.
    selection_.clear();
    changed();
}

// Serves both the grip on the canvas and the "Band Height" property. It refuses heights outside 0
// to 5000 mm and bands that do not exist, and otherwise makes the band current.
bool TFormReportDesigner::setBandHeight(int band, double height)
{
    if (height < 0 || height > 5000 || band < 0 || band >= host_.report().bands.size())
        return false;
    band_ = band;
    host_.report().bands[band].height = snap(height);
    changed();
    return true;
}

void TFormReportDesigner::removeBand(int band)
{
    QList<ReportBand>& bands = host_.report().bands;
    if (band < 0 || band >= bands.size())
        return;
    // The band's components go with it. The later bands move down by one, which is why the current
    // band and the selection are reset below.
    bands.removeAt(band);
    band_ = -1;
    selection_.clear();
    changed();
}

void TFormReportDesigner::selectComponent(int band, int index)
{
    band_ = band;
    selection_.clear();
    // An index that does not exist leaves the selection empty, so the call can also be used to
    // choose a band alone.
    if (component({band, index}))
        selection_.append({band, index});
    rebuild();
    // Scrolled into sight: it may have been chosen from somewhere else than the canvas.
    for (QGraphicsItem* item : scene_->selectedItems())
        View->ensureVisible(item);
}

void TFormReportDesigner::toggleSelection(int band, int index)
{
    if (!component({band, index}))
        return;
    // removeOne() tells whether the pair was there; if not, it is added at the end and the anchor
    // stays as it was. Removing the anchor makes the next component the anchor.
    if (!selection_.removeOne({band, index}))
        selection_.append({band, index});
    if (!selection_.isEmpty())
        band_ = selection_.first().first;
    rebuild();
}

// Selects the components of the current band, or those of the whole report when no valid band is
// current.
void TFormReportDesigner::selectAll()
{
    const QList<ReportBand>& bands = host_.report().bands;
    selection_.clear();
    for (int b = 0; b < bands.size(); ++b)
        if (band_ < 0 || band_ >= bands.size() || b == band_)
            for (int i = 0; i < bands[b].components.size(); ++i)
                selection_.append({b, i});
    rebuild();
}

// The common path of moving, resizing and aligning: the edit runs on each selected component, and
// one changed() at the end makes a single undo step of it. Pairs that no longer exist are skipped.
// The edit must not add or remove components, as it works on the lists in place.
void TFormReportDesigner::editSelection(const std::function<void(ReportComponent&)>& edit)
{
    bool any = false;
    for (const auto& at : selection_)
        if (ReportComponent* c = component(at)) {
            edit(*c);
            any = true;
        }
    if (any)
        changed();
}

void TFormReportDesigner::moveSelection(double dx, double dy)
{
    // The distance is rounded and not the position, so components keep their places relative to
    // each other even when they lie off the grid.
    editSelection([d = QPointF(snap(dx), snap(dy))](ReportComponent& c) { c.rect.translate(d); });
}

void TFormReportDesigner::resizeSelection(double dw, double dh)
{
    editSelection([dw, dh](ReportComponent& c) {
        // The new size is rounded and kept at zero or above: a width of 30 reduced by 40 becomes
        // 0. The top left corner stays in place.
        c.rect.setWidth(std::max(0.0, snap(c.rect.width() + dw)));
        c.rect.setHeight(std::max(0.0, snap(c.rect.height() + dh)));
    });
}

void TFormReportDesigner::resizeSelectionEdges(Qt::Edges edges, double dx, double dy)
{
    editSelection([edges, d = QPointF(snap(dx), snap(dy))](ReportComponent& c) {
        const QRectF r = movedEdges(c.rect, edges, d);
        // Puts all the edges on the grid after the move, not just the dragged ones, so a component
        // that lay off the grid is straightened by its first resize.
        c.rect = QRectF(snap(r.left()), snap(r.top()), snap(r.width()), snap(r.height()));
    });
}

void TFormReportDesigner::alignSelection(Align how)
{
    const ReportComponent* anchor = current();
    // One component has nothing to line up with, even though it would be its own anchor.
    if (!anchor || selection_.size() < 2)
        return;
    const QRectF to = anchor->rect;   // the edit below may move the list it lives in
    editSelection([how, to](ReportComponent& c) {
        QRectF& r = c.rect;
        switch (how) {
        // Edges and sizes are copied exactly from the anchor, even when it lies off the grid. The
        // centre commands below round their result: with the anchor's centre at 50 a component 30
        // wide starts at 35.
        case Align::Lefts: r.moveLeft(to.left()); break;
        case Align::Rights: r.moveRight(to.right()); break;
        case Align::Tops: r.moveTop(to.top()); break;
        case Align::Bottoms: r.moveBottom(to.bottom()); break;
        case Align::HorizontalCentres: r.moveLeft(snap(to.center().x() - r.width() / 2)); break;
        case Align::VerticalCentres: r.moveTop(snap(to.center().y() - r.height() / 2)); break;
        case Align::SameWidth: r.setWidth(to.width()); break;
        case Align::SameHeight: r.setHeight(to.height()); break;
        case Align::SameSize: r.setSize(to.size()); break;
        }
    });
}

// Rounds position and size of the selected components to the grid; a size of less than half a step
// becomes zero.
void TFormReportDesigner::alignSelectionToGrid()
{
    editSelection([](ReportComponent& c) {
        c.rect = QRectF(snap(c.rect.left()), snap(c.rect.top()), snap(c.rect.width()), snap(c.rect.height()));
    });
}

void TFormReportDesigner::deleteSelection()
{
    // A sorted copy is used. Removing component 1 before component 3 of the same band would turn
    // the latter into number 2 and the wrong one would be deleted.
    QList<std::pair<int, int>> doomed = selection_;
    // From the last, so the indexes still to come stay valid.
    std::sort(doomed.begin(), doomed.end(), std::greater<>());
    bool any = false;
    for (const auto& at : doomed)
        if (component(at)) {
            host_.report().bands[at.first].components.removeAt(at.second);
            any = true;
        }
    selection_.clear();
    if (any)
        changed();
}

// The end of an edit to the model: stores the undo snapshot and redraws. An edit that skipped it
// would be missing from undo and from the question asked on closing.
void TFormReportDesigner::changed()
{
    const QByteArray xml = host_.report().toXml();
    // The last snapshot is the present state, so equal XML means that the edit had no effect and
    // no empty undo step is made.
    if (undo_.isEmpty() || undo_.last() != xml) {
        undo_.append(xml);
        // After a new edit the undone states no longer follow from the present one.
        redo_.clear();
        modified_ = true;
    }
    // Also needed when nothing changed: a drag has already altered the picture, and the rebuild
    // puts it back to what the model says.
    rebuild();
}

void TFormReportDesigner::restore(const QByteArray& xml)
{
    // Replaces the whole template, so pointers to its bands, components and data views taken
    // before this are invalid afterwards.
    host_.report() = ReportTemplate::fromXml(xml);
    // The selection is kept as far as the restored template still has a component at those
    // indexes.
    selection_.removeIf([this](const std::pair<int, int>& at) { return !component(at); });
    if (band_ >= host_.report().bands.size())
        band_ = -1;
    // Set even when undo leads back to the state last saved, so closing then still asks.
    modified_ = true;
    rebuild();
    fillDataViews();
}

// The bottom entry is the template as opened and has nothing before it, hence more than one entry
// is needed.
bool TFormReportDesigner::canUndo() const { return undo_.size() > 1; }
bool TFormReportDesigner::canRedo() const { return !redo_.isEmpty(); }

void TFormReportDesigner::undo()
{
    if (!canUndo())
        return;
    // The top of the undo list is the present state. It moves to the redo list and the entry below
    // it is restored: A, B, C becomes A, B with C to redo.
    redo_.append(undo_.takeLast());
    restore(undo_.last());
}

void TFormReportDesigner::redo()
{
    if (!canRedo())
        return;
    undo_.append(redo_.takeLast());
    restore(undo_.last());
}

void TFormReportDesigner::fillDataViews()
{
    // Read before clear(), which resets the current row.
    const int row = DataViews->currentRow();
    DataViews->clear();
    for (const ReportDataView& v : host_.report().dataViews)
        DataViews->addItem(v.name);
    // Keeps the row where possible: -1 becomes 0, and a row past the end becomes the last. The
    // check for an empty list is needed because clamp() requires its upper bound not to be below
    // its lower one.
    if (DataViews->count() > 0)
        DataViews->setCurrentRow(std::clamp(row, 0, DataViews->count() - 1));
}

void TFormReportDesigner::showDataView(int row)
{
    FieldList->clear();
    // Clearing the list reports row -1, so this is also the way through here while the list is
    // being refilled.
    if (row < 0 || row >= host_.report().dataViews.size()) {
        SqlEditor->setText(QString());
        return;
    }
    const ReportDataView& v = host_.report().dataViews[row];
    SqlEditor->setText(v.sql);
    MasterView->setText(v.master);
    Links->setRowCount(0);
    for (const ReportDataLink& l : v.links)
        appendRow(Links, {l.field, l.masterField});
    Criteria->setRowCount(0);
    for (const ReportCriterion& c : v.criteria)
        appendRow(Criteria, {c.field,
                             c.op == ReportCriterionOperator::Equal ? QStringLiteral("equal") : QStringLiteral("in list"),
                             c.value});
    try {
        // The fields are asked of the host for the stored SQL, so the list shows what the view
        // delivers now.
        FieldList->addItems(host_.DataViewFields(v.sql));
    } catch (const std::exception&) {
        // A view that does not compile shows no fields; checking it says why.
    }
}

// Offers the template's views or the fields of a view as a list. An empty result makes the
// property a typed one, which is how a view that is missing or does not run can still be given a
// name.
QStringList TFormReportDesigner::dataChoices(const QString& name, const QString& value)
{
    QStringList choices;
    if (name == u"DataPipeline") {
        for (const ReportDataView& v : host_.report().dataViews)
            choices << v.name;
    } else if (name == u"DataField") {
        // The field depends on the view, so the choices follow the DataPipeline value of the same
        // selection.
        QString view = property(QStringLiteral("DataPipeline"));
        // A component without a data view of its own reads its band's.
        if (view.isEmpty() && !selection_.isEmpty()) {
            const int band = selection_.first().first;
            if (band >= 0 && band < host_.report().bands.size())
                view = host_.report().bands[band].dataView;
        }
        if (view.isEmpty())
            return {};
        try {
            choices = fields(view);
        } catch (const std::exception&) {
            // A view whose SQL does not run offers no list; the field stays typed.
            return {};
        }
    } else {
        return {};
    }
    // A name the data no longer has stays visible rather than being lost.
    if (!choices.isEmpty() && !value.isEmpty() && !choices.contains(value))
        choices.prepend(value);
    return choices;
}

// Looks the view up by name and asks the host for its columns. An unknown view has none; SQL that
// fails raises, and the caller has to catch it.
QStringList TFormReportDesigner::fields(const QString& view)
{
    const ReportDataView* v = host_.report().findDataView(view);
    return v ? host_.DataViewFields(v->sql) : QStringList();
}

// Stores the SQL after the host has been able to list its fields. On failure the error has been
// shown and the view is unchanged; the text in the editor is left as typed.
bool TFormReportDesigner::setDataViewSql(const QString& view, const QString& sql)
{
    ReportDataView* v = host_.report().findDataView(view);
    if (!v)
        return false;
    // On the read-only connection: writing SQL fails here.
    if (!passes([&] { host_.DataViewFields(sql); }))
        return false;
    v->sql = sql.trimmed();
    changed();
    // Shows the view again, because the new SQL can have other fields than the list now shows.
    showDataView(DataViews->currentRow());
    return true;
}

// Checks a master view and its links and then stores both. The walk along the masters catches
// circles: making B the master of A is refused when B's master is C and C's is A.
bool TFormReportDesigner::setDataViewLinks(const QString& view, const QString& master,
                                           const QList<ReportDataLink>& links)
{
    ReportDataView* v = host_.report().findDataView(view);
    if (!v)
        return false;
    // A failed check is shown and leaves the view as it was.
    if (!passes([&] {
            const ReportDataView* m = master.isEmpty() ? nullptr : host_.report().findDataView(master);
            if (!master.isEmpty() && (!m || m == v))
                throw VornException(QStringLiteral("The master view \"") + master + QStringLiteral("\" does not exist."));
            // A view may not be its own master through others.
            for (const ReportDataView* p = m; p && !p->master.isEmpty(); p = host_.report().findDataView(p->master))
                if (p->master.compare(view, Qt::CaseInsensitive) == 0)
                    throw VornException(QStringLiteral("The master view \"") + master +
                                        QStringLiteral("\" depends on this view."));
            // Both field lists are fetched once, before the loop, instead of once for each link.
            const QStringList own = host_.DataViewFields(v->sql);
            const QStringList masters = m ? host_.DataViewFields(m->sql) : QStringList();
            for (const ReportDataLink& l : links) {
                if (!m)
                    throw VornException(QStringLiteral("Links need a master view."));
                if (!own.contains(l.field, Qt::CaseInsensitive) || !IsReportFieldName(l.field))
                    throw VornException(QStringLiteral("The field \"") + l.field + QStringLiteral("\" is not in ") + view +
                                        QStringLiteral("."));
                if (!masters.contains(l.masterField, Qt::CaseInsensitive))
                    throw VornException(QStringLiteral("The field \"") + l.masterField + QStringLiteral("\" is not in ") +
                                        master + QStringLiteral("."));
            }
        }))
        return false;
    // Reached after all the checks have passed, so the master and its links change together.
    v->master = master;
    v->links = links;
    changed();
    return true;
}

// Stores the criteria when their fields exist in the view and are accepted by IsReportFieldName().
// The check covers the whole list first, so one wrong field leaves the old criteria in place.
bool TFormReportDesigner::setDataViewCriteria(const QString& view, const QList<ReportCriterion>& criteria)
{
    ReportDataView* v = host_.report().findDataView(view);
    if (!v)
        return false;
    // A failed check is shown and leaves the view as it was.
    if (!passes([&] {
            const QStringList own = host_.DataViewFields(v->sql);
            for (const ReportCriterion& c : criteria)
                if (!own.contains(c.field, Qt::CaseInsensitive) || !IsReportFieldName(c.field))
                    throw VornException(QStringLiteral("The field \"") + c.field + QStringLiteral("\" is not in ") + view +
                                        QStringLiteral("."));
        }))
        return false;
    v->criteria = criteria;
    changed();
    return true;
}

void TFormReportDesigner::pageSetup()
{
    // A reference to the live page setup. It is read to fill the controls and written after OK, so
    // Cancel leaves the template alone.
    ReportPageSetup& page = host_.report().page;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Page Setup"));
    auto* form = new QFormLayout(&dialog);
    auto* paper = new QComboBox;
    paper->addItems({QStringLiteral("A4"), QStringLiteral("A3"), QStringLiteral("A5"), QStringLiteral("Letter"),
                     QStringLiteral("Legal"), QStringLiteral("B5")});
    paper->setCurrentText(page.paperName);
    auto* orientation = new QComboBox;
    orientation->addItems({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    orientation->setCurrentIndex(page.landscape ? 1 : 0);
    auto margin = [&](double value) {
        auto* box = new QDoubleSpinBox;
        // A spin box limits the value it is given to its range: a stored margin of 120 mm would
        // show, and be written back, as 100.
        box->setRange(0, 100);
        box->setSuffix(QStringLiteral(" mm"));
        box->setValue(value);
        return box;
    };
    auto* l = margin(page.leftMargin);
    auto* t = margin(page.topMargin);
    auto* r = margin(page.rightMargin);
    auto* b = margin(page.bottomMargin);
    form->addRow(QStringLiteral("Paper:"), paper);
    form->addRow(QStringLiteral("Orientation:"), orientation);
    form->addRow(QStringLiteral("Left margin:"), l);
    form->addRow(QStringLiteral("Top margin:"), t);
    form->addRow(QStringLiteral("Right margin:"), r);
    form->addRow(QStringLiteral("Bottom margin:"), b);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(box);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    page.paperName = paper->currentText();
    // Called after the name has been stored, so the width and height belong to the newly chosen
    // paper. The orientation is a flag of its own.
    ReportPaperSize(page.paperName, page.width, page.height);
    page.landscape = orientation->currentIndex() == 1;
    page.leftMargin = l->value();
    page.topMargin = t->value();
    page.rightMargin = r->value();
    page.bottomMargin = b->value();
    changed();
}

// Lays out the template as it stands in the designer, unsaved edits included. A failure in the
// layout is shown and no window opens.
void TFormReportDesigner::preview()
{
    RunShowingErrors([this] {
        const ReportPages pages = host_.layout();
        // The callback refers to the pages on this stack frame. That holds because exec() does not
        // return until the window is closed.
        TFormReportPreview window(pages, [this, &pages] { return host_.printPages(pages, true); }, this);
        window.exec();
    });
}

void TFormReportDesigner::save()
{
    try {
        // A file name set by the host goes before the template's own.
        const QString file = host_.saveFileName.isEmpty() ? host_.templateFileName() : host_.saveFileName;
        // Another copy saved, renamed or deleted the template while it was
        // open here: the user decides whose version stays.
        if (host_.TemplateChangedElsewhere(file)) {
            const QString name = QFileInfo(file).completeBaseName();
            const QString question =
                QFileInfo::exists(file)
                    ? QStringLiteral("The template \"%1\" has been changed by another user since you opened it. "
                                     "Do you want to replace it with your changes?\n\nNo keeps the other user's "
                                     "template; your changes are not saved.")
                    : QStringLiteral("The template \"%1\" has been deleted or renamed by another user since you "
                                     "opened it. Do you want to save your changes as \"%1\" again?");
            // arg() replaces both places of %1 in the second question. On any answer but Yes the
            // template stays modified, which tells closeEvent() that it was not saved.
            if (AskQuestion(question.arg(name), PromptYes | PromptNo, PromptNo, PromptKind::Warning) != PromptYes)
                return;
        }
        host_.SaveTemplate(file);
        // Cleared after SaveTemplate() has returned; an exception skips it and the edits still
        // count as unsaved. The undo list is kept.
        modified_ = false;
    } catch (const VornException& e) {
        ShowError(e.message());
    }
}

void TFormReportDesigner::closeEvent(QCloseEvent* event)
{
    if (modified_) {
        const PromptButton answer = AskQuestion(QStringLiteral("Save changes to the template?"),
                                                PromptYes | PromptNo | PromptCancel, PromptYes);
        if (answer == PromptCancel) {
            event->ignore();
            return;
        }
        if (answer == PromptYes) {
            save();
            // save() returns no result, so the flag is the sign: still set means that the save
            // failed or was declined, and the window stays open with the edits.
            if (modified_) {
                event->ignore();
                return;
            }
        }
    }
    // Window size and zoom are stored on each close that goes ahead, also when the changes to the
    // template are dropped.
    saveSettings();
    event->accept();
}

void TFormReportDesigner::keyPressEvent(QKeyEvent* event)
{
    // Just with the focus on the canvas and something selected. Elsewhere the arrows and Delete
    // belong to the table or text box in use.
    if (View->hasFocus() && current()) {
        // Arrows move the selection a grid step; with Shift they resize it.
        const double step = GridSize;
        const bool resize = event->modifiers() & Qt::ShiftModifier;
        const std::pair<int, QPointF> arrows[] = {{Qt::Key_Left, {-step, 0}},
                                                  {Qt::Key_Right, {step, 0}},
                                                  {Qt::Key_Up, {0, -step}},
                                                  {Qt::Key_Down, {0, step}}};
        for (const auto& [key, d] : arrows)
            if (event->key() == key) {
                // Shift+Right widens the selection by a grid step and Shift+Left narrows it;
                // without Shift the same keys move it. Each key press is an edit of its own for
                // undo.
                resize ? resizeSelection(d.x(), d.y()) : moveSelection(d.x(), d.y());
                return;
            }
        if (event->key() == Qt::Key_Delete) {
            deleteSelection();
            return;
        }
    }
    if (event->key() == Qt::Key_Escape) {
        // Goes through close(), so closeEvent() gets to ask about unsaved changes.
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Sees the events of the canvas before the view does. It places components from the palette, notes
// the band that was clicked and takes fields dropped from the data page; returning true keeps the
// view from handling the event as well.
bool TFormReportDesigner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != View->viewport())
        return QDialog::eventFilter(watched, event);
    // The band and position (mm) under a point of the view.
    auto locate = [this](QPoint pos, int& band, QPointF& at) {
        // mapToScene() allows for scrolling and zoom, so the result is in the model's millimetres
        // at every zoom.
        const QPointF scene = View->mapToScene(pos) / Scale;
        for (int b = 0; b + 1 < bandTops_.size(); ++b) {
            // Positions count from the area below the caption of 5 mm. With bands starting at 0
            // and 25, a point at 12 is in band 0 at 7 mm; a point on the caption itself gives 0.
            const double top = bandTops_[b] + 5;
            if (scene.y() >= bandTops_[b] && scene.y() < bandTops_[b + 1]) {
                band = b;
                at = QPointF(std::max(0.0, scene.x()), std::max(0.0, scene.y() - top));
                return true;
            }
        }
        // Reached for points above the first or below the last band.
        return false;
    };
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        QAction* tool = paletteGroup_->checkedAction();
        // The Select action carries no data, so this is true just when a component tool is armed.
        if (me->button() == Qt::LeftButton && tool && tool->data().isValid()) {
            int band = -1;
            QPointF at;
            if (locate(me->position().toPoint(), band, at)) {
                addComponent(ReportComponentType(tool->data().toInt()), band, at);
                // A tool places one component and then gives way to Select, the first action of
                // the group. A click that misses the bands leaves the tool armed.
                paletteGroup_->actions().first()->setChecked(true);
                return true;
            }
        } else if (me->button() == Qt::LeftButton && !(me->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
            // A click beside the components selects the band under it; the
            // scene then clears the selection or starts a rubber band.
            int band = -1;
            QPointF at;
            bool onComponent = false;
            // The topmost item under the mouse is often the text or the clip inside a component,
            // so the search goes up through the parents until it meets a component or a grip.
            for (QGraphicsItem* item = View->itemAt(me->position().toPoint()); item && !onComponent; item = item->parentItem())
                onComponent = dynamic_cast<ComponentItem*>(item) != nullptr || dynamic_cast<HandleItem*>(item) != nullptr;
            if (!onComponent && locate(me->position().toPoint(), band, at)) {
                band_ = band;
                // With nothing selected the click changes no selection and no signal follows, so
                // the band's height has to be shown from here. Otherwise the scene clears the
                // selection and syncSelectionFromScene() does it.
                if (selection_.isEmpty())
                    fillProperties();
            }
        }
    } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events. Both must
        // be accepted, or the drop would not arrive.
        auto* de = static_cast<QDragMoveEvent*>(event);
        if (de->source() == FieldList) {
            de->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* de = static_cast<QDropEvent*>(event);
        int band = -1;
        QPointF at;
        // Just drags that started in the field list are taken, and they must end on a band. The
        // field is the list's current item, so the data carried by the drag is not read.
        if (de->source() == FieldList && FieldList->currentItem() &&
            locate(de->position().toPoint(), band, at)) {
            // The dropped field becomes a DBText bound to the view shown on the data page. With no
            // current view the name is empty, and addDataComponent() then leaves the component
            // without one.
            addDataComponent(ReportComponentType::DBText, band, at,
                             DataViews->currentItem() ? DataViews->currentItem()->text() : QString(),
                             FieldList->currentItem()->text());
            de->acceptProposedAction();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
