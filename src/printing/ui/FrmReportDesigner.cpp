#include "FrmReportDesigner.h"

#include "FrmReportPreview.h"
#include "FrmReports.h"
#include "Globals.h"
#include "HelpContext.h"
#include "PromptService.h"
#include "ReportData.h"
#include "ReportModel.h"
#include "VornException.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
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

#include <cmath>

namespace {

constexpr double Scale = 4.0;   // scene units per mm
const QString FieldMime = QStringLiteral("application/x-vorn-report-field");

double snap(double mm) { return std::round(mm / TFormReportDesigner::GridSize) * TFormReportDesigner::GridSize; }

QString bandCaption(ReportBandType type)
{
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

QString number(double v) { return QString::number(v, 'g', 6); }

// A component on the canvas; moving it snaps to the grid and updates the model.
class ComponentItem : public QGraphicsRectItem {
public:
    ComponentItem(int band, int index, const QRectF& rect) : QGraphicsRectItem(rect), band(band), index(index)
    {
        setFlags(ItemIsSelectable | ItemIsMovable);
    }
    int band, index;
    std::function<void(ComponentItem*, QPointF)> moved;

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override
    {
        QGraphicsRectItem::mouseReleaseEvent(event);
        if (pos() != QPointF() && moved)
            moved(this, pos() / Scale);
    }
};

} // namespace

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
        {data, QStringLiteral("TppDBImageFromFileName"), QStringLiteral("DBImageFromFileName"), ReportComponentType::DBImage},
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
    edit->addSeparator();
    edit->addAction(QStringLiteral("&Delete"), this, [this] { deleteSelection(); });
    edit->addAction(QStringLiteral("Align to &Grid"), this, [this] { alignSelectionToGrid(); });
    QMenu* report = menus->addMenu(QStringLiteral("&Report"));
    QMenu* bands = report->addMenu(QStringLiteral("Add &Band"));
    for (int t = int(ReportBandType::Title); t <= int(ReportBandType::PageFooter); ++t)
        bands->addAction(bandCaption(ReportBandType(t)), this, [this, t] { addBand(t); });
    report->addAction(QStringLiteral("&Remove Band"), this, [this] {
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
    paletteGroup_ = new QActionGroup(this);
    QMap<QString, QToolBar*> paletteBars;
    auto* selectAction = new QAction(QStringLiteral("Select"), this);
    selectAction->setCheckable(true);
    selectAction->setChecked(true);
    paletteGroup_->addAction(selectAction);
    for (const PaletteEntry& e : palette()) {
        QToolBar*& bar = paletteBars[e.page];
        if (!bar) {
            bar = new QToolBar;
            bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
            paletteTabs->addTab(bar, e.page);
        }
        QAction* a = bar->addAction(e.caption);
        a->setToolTip(e.hint);
        a->setCheckable(true);
        a->setData(int(e.type));
        paletteGroup_->addAction(a);
    }
    paletteTabs->setMaximumHeight(paletteTabs->sizeHint().height());
    dl->addWidget(paletteTabs);
    auto* split = new QSplitter;
    scene_ = new QGraphicsScene(this);
    View = new QGraphicsView(scene_);
    View->setAcceptDrops(true);
    View->viewport()->installEventFilter(this);
    View->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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
    SqlEditor = new QsciScintilla;
    auto* lexer = new QsciLexerSQL(SqlEditor);
    SqlEditor->setLexer(lexer);
    SqlEditor->setUtf8(true);
    right->addWidget(SqlEditor, 1);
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
        Links->insertRow(Links->rowCount());
        for (int c = 0; c < 2; ++c)
            Links->setItem(Links->rowCount() - 1, c, new QTableWidgetItem);
    });
    connect(addCriterion, &QPushButton::clicked, this, [this] {
        const int r = Criteria->rowCount();
        Criteria->insertRow(r);
        Criteria->setItem(r, 0, new QTableWidgetItem);
        Criteria->setItem(r, 1, new QTableWidgetItem(QStringLiteral("equal")));
        Criteria->setItem(r, 2, new QTableWidgetItem);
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
        auto text = [](QTableWidget* t, int r, int c) { return t->item(r, c) ? t->item(r, c)->text().trimmed() : QString(); };
        QList<ReportDataLink> links;
        for (int r = 0; r < Links->rowCount(); ++r)
            if (!text(Links, r, 0).isEmpty())
                links.append({text(Links, r, 0), text(Links, r, 1)});
        QList<ReportCriterion> criteria;
        for (int r = 0; r < Criteria->rowCount(); ++r) {
            if (text(Criteria, r, 0).isEmpty())
                continue;
            const QString op = text(Criteria, r, 1).toLower();
            if (op != u"equal" && op != u"in list") {
                ShowError(QStringLiteral("Unknown operator \"") + op + QStringLiteral("\". Use \"equal\" or \"in list\"."));
                return;
            }
            criteria.append({text(Criteria, r, 0), op == u"equal" ? ReportCriterionOperator::Equal
                                                                   : ReportCriterionOperator::InList,
                             text(Criteria, r, 2)});
        }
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
    connect(previewButton, &QPushButton::clicked, this, [this] { preview(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    connect(Properties, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (filling_ || column != 1)
            return;
        const QString name = Properties->item(row, 0)->text();
        if (!setProperty(name, Properties->item(row, 1)->text()))
            fillProperties();
    });
    connect(scene_, &QGraphicsScene::selectionChanged, this, [this] {
        if (filling_)
            return;
        const QList<QGraphicsItem*> items = scene_->selectedItems();
        if (items.isEmpty())
            return;
        if (auto* c = dynamic_cast<ComponentItem*>(items.first())) {
            band_ = c->band;
            index_ = c->index;
            fillProperties();
        }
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
        fillDataViews();
        DataViews->setCurrentRow(DataViews->count() - 1);
    });
    connect(apply, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = DataViews->currentItem())
            setDataViewSql(item->text(), SqlEditor->text());
    });

    undo_.append(host_.report().toXml());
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
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(900, 640);
    Pages->setCurrentIndex(0);
}

void TFormReportDesigner::saveSettings()
{
    if (CommonAppDataFolder.isEmpty())
        return;
    QSettings ini(CommonAppDataFolder + QStringLiteral("RBuilder.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Designer/Geometry"), saveGeometry());
}

ReportComponent* TFormReportDesigner::current()
{
    ReportTemplate& r = host_.report();
    if (band_ < 0 || band_ >= r.bands.size() || index_ < 0 || index_ >= r.bands[band_].components.size())
        return nullptr;
    return &r.bands[band_].components[index_];
}

const ReportComponent* TFormReportDesigner::current() const
{
    return const_cast<TFormReportDesigner*>(this)->current();
}

void TFormReportDesigner::rebuild()
{
    filling_ = true;
    scene_->clear();
    bandTops_.clear();
    const ReportTemplate& r = host_.report();
    const double width = r.page.size().width() - r.page.leftMargin - r.page.rightMargin;
    double y = 0;
    for (int b = 0; b < r.bands.size(); ++b) {
        const ReportBand& band = r.bands[b];
        bandTops_.append(y);
        auto* caption = scene_->addSimpleText(bandCaption(band.type) + (band.dataView.isEmpty() ? QString()
                                                                                            : QStringLiteral(": ") + band.dataView));
        caption->setPos(0, y * Scale);
        caption->setBrush(Qt::darkGray);
        y += 5;
        scene_->addRect(QRectF(0, y * Scale, width * Scale, band.height * Scale), QPen(Qt::lightGray),
                        QBrush(QColor(250, 250, 245)));
        for (int i = 0; i < band.components.size(); ++i) {
            const ReportComponent& c = band.components[i];
            const QRectF rect((c.rect.left()) * Scale, (y + c.rect.top()) * Scale, std::max(1.0, c.rect.width()) * Scale,
                              std::max(1.0, c.rect.height()) * Scale);
            auto* item = new ComponentItem(b, i, rect);
            item->setPen(QPen(QColor(60, 90, 160)));
            item->setBrush(QColor(220, 230, 250, 120));
            item->setToolTip(c.type == ReportComponentType::DBImage ? GetDescription(c) : c.name);
            QString text = c.type == ReportComponentType::Label ? c.text
                           : !c.dataField.isEmpty()             ? QStringLiteral("[") + c.dataField + QLatin1Char(']')
                           : !c.text.isEmpty()                  ? c.text
                                                                : typeName(c.type);
            auto* label = new QGraphicsSimpleTextItem(text, item);
            label->setPos(rect.topLeft() + QPointF(2, 1));
            item->moved = [this](ComponentItem* it, QPointF delta) {
                QTimer::singleShot(0, this, [this, b = it->band, i = it->index, delta] {
                    band_ = b;
                    index_ = i;
                    moveSelection(delta.x(), delta.y());
                });
            };
            scene_->addItem(item);
            if (b == band_ && i == index_)
                item->setSelected(true);
        }
        y += band.height;
    }
    bandTops_.append(y);
    scene_->setSceneRect(QRectF(0, 0, width * Scale + 20, y * Scale + 20));
    filling_ = false;
    fillProperties();
}

void TFormReportDesigner::fillProperties()
{
    filling_ = true;
    Properties->setRowCount(0);
    auto row = [this](const QString& name, const QString& value) {
        const int r = Properties->rowCount();
        Properties->insertRow(r);
        auto* n = new QTableWidgetItem(name);
        n->setFlags(Qt::ItemIsEnabled);
        Properties->setItem(r, 0, n);
        Properties->setItem(r, 1, new QTableWidgetItem(value));
    };
    if (const ReportComponent* c = current()) {
        row(QStringLiteral("Type"), typeName(c->type));
        Properties->item(0, 1)->setFlags(Qt::ItemIsEnabled);
        for (const QString& name : {QStringLiteral("Name"), QStringLiteral("Left"), QStringLiteral("Top"),
                                    QStringLiteral("Width"), QStringLiteral("Height")})
            row(name, property(name));
        if (c->type == ReportComponentType::Label)
            row(QStringLiteral("Caption"), property(QStringLiteral("Caption")));
        if (c->type == ReportComponentType::DBText || c->type == ReportComponentType::DBMemo ||
            c->type == ReportComponentType::DBImage || c->type == ReportComponentType::Calc) {
            row(QStringLiteral("DataPipeline"), property(QStringLiteral("DataPipeline")));
            row(QStringLiteral("DataField"), property(QStringLiteral("DataField")));
        }
        if (c->type == ReportComponentType::DBText || c->type == ReportComponentType::Calc)
            row(QStringLiteral("DisplayFormat"), property(QStringLiteral("DisplayFormat")));
        if (c->type == ReportComponentType::DBImage) {
            row(QStringLiteral("AutoDisplay"), property(QStringLiteral("AutoDisplay")));
            row(QStringLiteral("GraphicType"), property(QStringLiteral("GraphicType")));
        }
        if (c->type == ReportComponentType::Image || c->type == ReportComponentType::DBImage)
            row(QStringLiteral("FileName"), property(QStringLiteral("FileName")));
    } else if (band_ >= 0 && band_ < host_.report().bands.size()) {
        row(QStringLiteral("Band Height"), property(QStringLiteral("Band Height")));
    }
    filling_ = false;
}

QString TFormReportDesigner::property(const QString& name) const
{
    if (name == u"Band Height")
        return band_ >= 0 && band_ < host_.report().bands.size() ? number(host_.report().bands[band_].height) : QString();
    const ReportComponent* c = current();
    if (!c)
        return {};
    if (name == u"Name") return c->name;
    if (name == u"Left") return number(c->rect.left());
    if (name == u"Top") return number(c->rect.top());
    if (name == u"Width") return number(c->rect.width());
    if (name == u"Height") return number(c->rect.height());
    if (name == u"Caption") return c->text;
    if (name == u"DataPipeline") return c->dataView;
    if (name == u"DataField") return c->dataField;
    if (name == u"DisplayFormat") return c->displayFormat;
    if (name == u"AutoDisplay") return c->autoDisplay ? QStringLiteral("True") : QStringLiteral("False");
    if (name == u"GraphicType") return c->graphicType;
    if (name == u"FileName") return c->fileName;
    return {};
}

bool TFormReportDesigner::setProperty(const QString& name, const QString& value)
{
    if (name == u"Band Height") {
        bool ok = false;
        const double h = value.toDouble(&ok);
        if (!ok || h < 0 || h > 5000 || band_ < 0 || band_ >= host_.report().bands.size())
            return false;
        host_.report().bands[band_].height = snap(h);
        changed();
        return true;
    }
    ReportComponent* c = current();
    if (!c)
        return false;
    auto toNumber = [&](double& out, double min) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok || v < min || v > 5000)
            return false;
        out = snap(v);
        return true;
    };
    double v = 0;
    if (name == u"Name") {
        if (value.trimmed().isEmpty())
            return false;
        c->name = value.trimmed();
    } else if (name == u"Left" && toNumber(v, -1000)) {
        c->rect.moveLeft(v);
    } else if (name == u"Top" && toNumber(v, -1000)) {
        c->rect.moveTop(v);
    } else if (name == u"Width" && toNumber(v, 0)) {
        c->rect.setWidth(v);
    } else if (name == u"Height" && toNumber(v, 0)) {
        c->rect.setHeight(v);
    } else if (name == u"Caption") {
        c->text = value;
    } else if (name == u"DataPipeline") {
        c->dataView = value.trimmed();
    } else if (name == u"DataField") {
        c->dataField = value.trimmed();
    } else if (name == u"DisplayFormat") {
        c->displayFormat = value;
    } else if (name == u"AutoDisplay") {
        c->autoDisplay = value.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0 || value == u"1";
    } else if (name == u"GraphicType") {
        if (value != GraphicTypeBitmap && value != GraphicTypeMetaFile)
            return false;
        c->graphicType = value;
    } else if (name == u"FileName") {
        c->fileName = value.trimmed();
    } else {
        return false;
    }
    changed();
    return true;
}

QString TFormReportDesigner::addComponent(ReportComponentType type, int band, QPointF at, const QString& field)
{
    ReportTemplate& r = host_.report();
    if (band < 0 || band >= r.bands.size())
        return {};
    ReportComponent c;
    c.type = type;
    // A name no other component has.
    QSet<QString> taken;
    for (const ReportBand& b : r.bands)
        for (const ReportComponent& other : b.components)
            taken.insert(other.name);
    const QString base = type == ReportComponentType::DBImage ? QStringLiteral("DBImageFromFileName") : typeName(type);
    int n = 1;
    while (taken.contains(base + QString::number(n)))
        ++n;
    c.name = base + QString::number(n);
    const bool picture = type == ReportComponentType::DBImage || type == ReportComponentType::Image;
    c.rect = QRectF(snap(at.x()), snap(at.y()), picture ? 40 : type == ReportComponentType::Line ? 50 : 30,
                    picture ? 30 : type == ReportComponentType::Line ? 1 : 6);
    c.dataField = field;
    if (type == ReportComponentType::Label)
        c.text = QStringLiteral("Label");
    if (type == ReportComponentType::DBMemo)
        c.wordWrap = c.stretch = true;
    if (type == ReportComponentType::SubReport)
        c.subReport = std::make_shared<ReportSubReport>();
    r.bands[band].components.append(c);
    band_ = band;
    index_ = int(r.bands[band].components.size()) - 1;
    changed();
    return c.name;
}

void TFormReportDesigner::addBand(int bandType)
{
    ReportBand b;
    b.type = ReportBandType(bandType);
    b.height = 20;
    if (b.type == ReportBandType::Detail && !host_.report().dataViews.isEmpty())
        b.dataView = host_.report().dataViews.first().name;
    // Bands stay in printing order.
    QList<ReportBand>& bands = host_.report().bands;
    int at = 0;
    while (at < bands.size() && int(bands[at].type) <= bandType)
        ++at;
    bands.insert(at, b);
    band_ = at;
    index_ = -1;
    changed();
}

void TFormReportDesigner::removeBand(int band)
{
    QList<ReportBand>& bands = host_.report().bands;
    if (band < 0 || band >= bands.size())
        return;
    bands.removeAt(band);
    band_ = -1;
    index_ = -1;
    changed();
}

void TFormReportDesigner::selectComponent(int band, int index)
{
    band_ = band;
    index_ = index;
    rebuild();
}

void TFormReportDesigner::moveSelection(double dx, double dy)
{
    if (ReportComponent* c = current()) {
        c->rect.translate(snap(dx), snap(dy));
        changed();
    }
}

void TFormReportDesigner::resizeSelection(double dw, double dh)
{
    if (ReportComponent* c = current()) {
        c->rect.setWidth(std::max(0.0, snap(c->rect.width() + dw)));
        c->rect.setHeight(std::max(0.0, snap(c->rect.height() + dh)));
        changed();
    }
}

void TFormReportDesigner::alignSelectionToGrid()
{
    if (ReportComponent* c = current()) {
        c->rect = QRectF(snap(c->rect.left()), snap(c->rect.top()), snap(c->rect.width()), snap(c->rect.height()));
        changed();
    }
}

void TFormReportDesigner::deleteSelection()
{
    if (current()) {
        host_.report().bands[band_].components.removeAt(index_);
        index_ = -1;
        changed();
    }
}

void TFormReportDesigner::changed()
{
    const QByteArray xml = host_.report().toXml();
    if (undo_.isEmpty() || undo_.last() != xml) {
        undo_.append(xml);
        redo_.clear();
        modified_ = true;
    }
    rebuild();
}

void TFormReportDesigner::restore(const QByteArray& xml)
{
    host_.report() = ReportTemplate::fromXml(xml);
    if (!current())
        index_ = -1;
    modified_ = true;
    rebuild();
    fillDataViews();
}

bool TFormReportDesigner::canUndo() const { return undo_.size() > 1; }
bool TFormReportDesigner::canRedo() const { return !redo_.isEmpty(); }

void TFormReportDesigner::undo()
{
    if (!canUndo())
        return;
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
    const int row = DataViews->currentRow();
    DataViews->clear();
    for (const ReportDataView& v : host_.report().dataViews)
        DataViews->addItem(v.name);
    if (DataViews->count() > 0)
        DataViews->setCurrentRow(std::clamp(row, 0, DataViews->count() - 1));
}

void TFormReportDesigner::showDataView(int row)
{
    FieldList->clear();
    if (row < 0 || row >= host_.report().dataViews.size()) {
        SqlEditor->setText(QString());
        return;
    }
    const ReportDataView& v = host_.report().dataViews[row];
    SqlEditor->setText(v.sql);
    MasterView->setText(v.master);
    Links->setRowCount(0);
    for (const ReportDataLink& l : v.links) {
        const int r = Links->rowCount();
        Links->insertRow(r);
        Links->setItem(r, 0, new QTableWidgetItem(l.field));
        Links->setItem(r, 1, new QTableWidgetItem(l.masterField));
    }
    Criteria->setRowCount(0);
    for (const ReportCriterion& c : v.criteria) {
        const int r = Criteria->rowCount();
        Criteria->insertRow(r);
        Criteria->setItem(r, 0, new QTableWidgetItem(c.field));
        Criteria->setItem(r, 1, new QTableWidgetItem(c.op == ReportCriterionOperator::Equal ? QStringLiteral("equal")
                                                                                            : QStringLiteral("in list")));
        Criteria->setItem(r, 2, new QTableWidgetItem(c.value));
    }
    try {
        FieldList->addItems(host_.DataViewFields(v.sql));
    } catch (const std::exception&) {
        // A view that does not compile shows no fields; checking it says why.
    }
}

QStringList TFormReportDesigner::fields(const QString& view)
{
    const ReportDataView* v = host_.report().findDataView(view);
    return v ? host_.DataViewFields(v->sql) : QStringList();
}

bool TFormReportDesigner::setDataViewSql(const QString& view, const QString& sql)
{
    ReportDataView* v = host_.report().findDataView(view);
    if (!v)
        return false;
    try {
        host_.DataViewFields(sql);   // on the read-only connection: writing SQL fails here
    } catch (const VornException& e) {
        ShowError(e.message());
        return false;
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    v->sql = sql.trimmed();
    changed();
    showDataView(DataViews->currentRow());
    return true;
}

bool TFormReportDesigner::setDataViewLinks(const QString& view, const QString& master,
                                           const QList<ReportDataLink>& links)
{
    ReportDataView* v = host_.report().findDataView(view);
    if (!v)
        return false;
    try {
        const ReportDataView* m = master.isEmpty() ? nullptr : host_.report().findDataView(master);
        if (!master.isEmpty() && (!m || m == v))
            throw VornException(QStringLiteral("The master view \"") + master + QStringLiteral("\" does not exist."));
        // A view may not be its own master through others.
        for (const ReportDataView* p = m; p && !p->master.isEmpty(); p = host_.report().findDataView(p->master))
            if (p->master.compare(view, Qt::CaseInsensitive) == 0)
                throw VornException(QStringLiteral("The master view \"") + master +
                                    QStringLiteral("\" depends on this view."));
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
    } catch (const VornException& e) {
        ShowError(e.message());
        return false;
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    v->master = master;
    v->links = links;
    changed();
    return true;
}

bool TFormReportDesigner::setDataViewCriteria(const QString& view, const QList<ReportCriterion>& criteria)
{
    ReportDataView* v = host_.report().findDataView(view);
    if (!v)
        return false;
    try {
        const QStringList own = host_.DataViewFields(v->sql);
        for (const ReportCriterion& c : criteria)
            if (!own.contains(c.field, Qt::CaseInsensitive) || !IsReportFieldName(c.field))
                throw VornException(QStringLiteral("The field \"") + c.field + QStringLiteral("\" is not in ") + view +
                                    QStringLiteral("."));
    } catch (const VornException& e) {
        ShowError(e.message());
        return false;
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    v->criteria = criteria;
    changed();
    return true;
}

void TFormReportDesigner::pageSetup()
{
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
    ReportPaperSize(page.paperName, page.width, page.height);
    page.landscape = orientation->currentIndex() == 1;
    page.leftMargin = l->value();
    page.topMargin = t->value();
    page.rightMargin = r->value();
    page.bottomMargin = b->value();
    changed();
}

void TFormReportDesigner::preview()
{
    try {
        const ReportPages pages = host_.layout();
        TFormReportPreview window(pages, [this, &pages] { return host_.printPages(pages, true); }, this);
        window.exec();
    } catch (const VornException& e) {
        ShowError(e.message());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TFormReportDesigner::save()
{
    try {
        host_.SaveTemplate(host_.saveFileName.isEmpty() ? host_.templateFileName() : host_.saveFileName);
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
            if (modified_) {
                event->ignore();
                return;
            }
        }
    }
    saveSettings();
    event->accept();
}

void TFormReportDesigner::keyPressEvent(QKeyEvent* event)
{
    if (View->hasFocus() && current()) {
        const double step = GridSize;
        const bool resize = event->modifiers() & Qt::ShiftModifier;
        switch (event->key()) {
        case Qt::Key_Left: resize ? resizeSelection(-step, 0) : moveSelection(-step, 0); return;
        case Qt::Key_Right: resize ? resizeSelection(step, 0) : moveSelection(step, 0); return;
        case Qt::Key_Up: resize ? resizeSelection(0, -step) : moveSelection(0, -step); return;
        case Qt::Key_Down: resize ? resizeSelection(0, step) : moveSelection(0, step); return;
        case Qt::Key_Delete: deleteSelection(); return;
        default: break;
        }
    }
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormReportDesigner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != View->viewport())
        return QDialog::eventFilter(watched, event);
    // The band and position (mm) under a point of the view.
    auto locate = [this](QPoint pos, int& band, QPointF& at) {
        const QPointF scene = View->mapToScene(pos) / Scale;
        for (int b = 0; b + 1 < bandTops_.size(); ++b) {
            const double top = bandTops_[b] + 5;
            if (scene.y() >= bandTops_[b] && scene.y() < bandTops_[b + 1]) {
                band = b;
                at = QPointF(std::max(0.0, scene.x()), std::max(0.0, scene.y() - top));
                return true;
            }
        }
        return false;
    };
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        QAction* tool = paletteGroup_->checkedAction();
        if (me->button() == Qt::LeftButton && tool && tool->data().isValid()) {
            int band = -1;
            QPointF at;
            if (locate(me->position().toPoint(), band, at)) {
                addComponent(ReportComponentType(tool->data().toInt()), band, at);
                paletteGroup_->actions().first()->setChecked(true);
                return true;
            }
        } else if (me->button() == Qt::LeftButton) {
            int band = -1;
            QPointF at;
            if (!View->itemAt(me->position().toPoint()) && locate(me->position().toPoint(), band, at)) {
                band_ = band;
                index_ = -1;
                fillProperties();
            }
        }
    } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* de = static_cast<QDragMoveEvent*>(event);
        if (de->source() == FieldList) {
            de->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* de = static_cast<QDropEvent*>(event);
        int band = -1;
        QPointF at;
        if (de->source() == FieldList && FieldList->currentItem() &&
            locate(de->position().toPoint(), band, at)) {
            const QString field = FieldList->currentItem()->text();
            addComponent(ReportComponentType::DBText, band, at, field);
            if (ReportComponent* c = current())
                if (DataViews->currentItem())
                    c->dataView = DataViews->currentItem()->text();
            changed();
            de->acceptProposedAction();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
