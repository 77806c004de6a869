#pragma once
// The print templates manager: the folder tree of every record type's
// templates with the template and folder commands, each template's default
// print range and promoted-only flag, the print button's menu templates and
// the default print template.

#include <QDialog>
#include <QTreeWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTableWidget;
class QToolButton;

// The tree of templates, with its own drag and drop.
class TemplateTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    std::function<bool(QTreeWidgetItem* dragged, QTreeWidgetItem* target)> canDrop;
    std::function<void(QTreeWidgetItem* dragged, QTreeWidgetItem* target)> drop;
    std::function<bool(QTreeWidgetItem*)> canDrag;
    std::function<void()> administration;   // Ctrl+Shift+V

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint pressPos_;
    QTreeWidgetItem* pressed_ = nullptr;
    QTreeWidgetItem* dragged_ = nullptr;
    bool afterDoubleClick_ = false;
};

class TFormPrintTemplate : public QDialog {
    Q_OBJECT
public:
    // Node images: the node kind is read from them.
    enum NodeImage { ImgFolderClosed = 0, ImgFolderOpen = 1, ImgTemplate = 2, ImgTypeFolder = 3, ImgOriginal = 4 };
    static constexpr int HelpContext = 2000;

    explicit TFormPrintTemplate(QWidget* parent = nullptr);
    ~TFormPrintTemplate() override;

    // Tree routines shared with the print dialog; they use no data of a window.
    static int NodeImageOf(const QTreeWidgetItem* node);
    static void SetNodeImage(QTreeWidgetItem* node, int image);
    static bool IsTemplateNode(const QTreeWidgetItem* node);
    static bool IsFolderNode(const QTreeWidgetItem* node);
    static bool IsOriginalTemplateNode(const QTreeWidgetItem* node);
    static void FillTemplateTree(QTreeWidget* tree, const QString& folder);
    static void LoadTemplateFolder(const QString& folder, const QString& mask, QTreeWidget* tree,
                                   QTreeWidgetItem* parentNode, bool isRoot);
    static bool IsAncestorNode(const QTreeWidgetItem* ancestor, const QTreeWidgetItem* node);

    // The node's folder path (templates folder + node texts, "/" between).
    QString GetNodePath(const QTreeWidgetItem* node) const;
    QString GetTemplateFileName(const QTreeWidgetItem* node) const;
    quint8 GetTemplateType(const QTreeWidgetItem* node) const;
    // The folder a node stands for: a template's folder, or the folder itself.
    QString NodeFolder(const QTreeWidgetItem* node) const;

    void UpdateDefaultsGroup();
    void ShowTemplateDefaults();
    // Stores the control the user changed into the template's header; the
    // rest of the header stays as stored now (another copy may have changed
    // the other value since it was shown), and the controls show it so.
    enum class TemplateDefault { PrintRange, PromotedOnly };
    void SaveTemplateDefaults(TemplateDefault changed);

    // Commands. Each reports its failure in an error box.
    void EditTemplate();
    void PrintSelectedTemplate();
    void CloneTemplate();
    void CreateBlankTemplate();
    void DeleteTemplate();
    void RenameTemplate();
    void ImportTemplate();
    void ExportTemplate();
    void RevertToOriginal();
    void AdministerTemplate();
    void CreateFolder();
    void DeleteFolder();
    void RenameFolder();
    bool CanDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target) const;
    void DropNode(QTreeWidgetItem* dragged, QTreeWidgetItem* target);

    // Interface tab.
    void SelectDefaultTemplate();
    void AddMenuTemplate();
    void RemoveMenuTemplate();
    void FillMenuTemplates();

    // Finds a node by its path of texts below the root ("Properties/Letters/A4").
    QTreeWidgetItem* FindNode(const QString& path) const;
    void SelectNode(QTreeWidgetItem* node);

    TemplateTreeWidget* TreeView = nullptr;
    QTabWidget* PageControl = nullptr;
    QGroupBox* GroupDefaults = nullptr;
    QComboBox* ComboPrintRange = nullptr;
    QCheckBox* CheckPromotedOnly = nullptr;
    QLineEdit* EditDefaultTemplate = nullptr;
    QToolButton* ButtonDefaultTemplate = nullptr;
    QTableWidget* GridMenuTemplates = nullptr;
    QLabel* LabelDebugFile = nullptr;
    QLabel* LabelDebugDate = nullptr;
    QAction* ActionEditTemplate = nullptr;
    QAction* ActionPrintTemplate = nullptr;
    QAction* ActionCloneTemplate = nullptr;
    QAction* ActionCreateBlankTemplate = nullptr;
    QAction* ActionDeleteTemplate = nullptr;
    QAction* ActionRenameTemplate = nullptr;
    QAction* ActionImportTemplate = nullptr;
    QAction* ActionExportTemplate = nullptr;
    QAction* ActionRevertToOriginal = nullptr;
    QAction* ActionAdministration = nullptr;
    QAction* ActionCreateFolder = nullptr;
    QAction* ActionDeleteFolder = nullptr;
    QAction* ActionRenameFolder = nullptr;
    QMenu* MenuTemplate = nullptr;
    QMenu* MenuFolder = nullptr;
    QMenu* PopupTree = nullptr;

private:
    void run(const std::function<void()>& command);
    void updateActions();
    QTreeWidgetItem* selected() const;
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, int image);
    QTreeWidgetItem* folderNodeOf(QTreeWidgetItem* node) const;
    // Raises "Unable to copy template ..." with the reason; replace: the
    // target may exist (the save dialog asked) and is replaced whole.
    void copyTemplate(const QString& source, const QString& target, bool replace = false);
    // Asks for a node's new name; empty when cancelled, unchanged or refused.
    QString askNodeName(QTreeWidgetItem* node, const QString& title, const QString& label);
    // Renames a node's file or folder on disk, then the node itself.
    void renameNode(QTreeWidgetItem* node, const QString& name, const QString& path, const QString& target,
                    const QString& nameTaken, const QString& failure);
    // After the question, moves a node's file or folder to the trash and drops
    // the node; a refused move keeps both.
    void trashNode(QTreeWidgetItem* node, const QString& path, const QString& question, const QString& failure);
    // Raises "Template file %s not found." when another copy renamed or
    // deleted the node's template, after reading the tree again so that it
    // shows the templates as they are now.
    void requireTemplateFile(QTreeWidgetItem* node);
    void refillTree(const QStringList& keepFolder);
    bool fillingDefaults_ = false;
};

// Edits a template header's Original flag and OriginalName.
class TFormDefaultTemplateAdministration : public QDialog {
    Q_OBJECT
public:
    // `currentName`: the template's path relative to the templates folder.
    TFormDefaultTemplateAdministration(const QString& magic, qint32 version, bool original,
                                       const QString& originalName, const QString& currentName,
                                       QWidget* parent = nullptr);
    QLabel* LabelHeaderID = nullptr;
    QLabel* LabelVersion = nullptr;
    QCheckBox* CheckOriginal = nullptr;
    QLineEdit* EditOriginalName = nullptr;
    QLabel* LabelCurrentName = nullptr;
    QPushButton* ButtonCurrentName = nullptr;

private:
    QString currentName_;
};

// Names typed for templates and folders must stay inside their folder.
bool IsValidTemplateName(const QString& name);
