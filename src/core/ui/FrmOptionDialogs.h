#pragma once
// The option dialogs of the Administration menu: e-mail, database pictures and
// the data location. Each reads the option globals when filled and, on OK,
// writes them back and saves the options; Cancel changes nothing.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTreeWidget;

class TFormEmailOptions : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 1800;
    explicit TFormEmailOptions(QWidget* parent = nullptr);
    // Fills the controls; raises on a stored method other than 0 or 1.
    void SetGUI();
    void accept() override;

    QComboBox* ComboBoxEmailMethod = nullptr;
    QGroupBox* GroupBoxEmail = nullptr;
    QLineEdit *EditSMTPFromName = nullptr, *EditSMTPFromAddress = nullptr, *EditSMTPEmailBcc = nullptr;
    QGroupBox* GroupBoxSMTPOptions = nullptr;
    QLineEdit* EditSMTP = nullptr;
    QCheckBox* CBAuthentication = nullptr;
    QLabel *LabelAccount = nullptr, *LabelPassword = nullptr;
    QLineEdit *EditAccount = nullptr, *EditPassword = nullptr;
    QPushButton *ButtonOK = nullptr, *ButtonCancel = nullptr, *ButtonHelp = nullptr;

private:
    void updateControls();
};

class TFormDatabaseOptions : public QDialog {
    Q_OBJECT
public:
    explicit TFormDatabaseOptions(QWidget* parent = nullptr);
    void accept() override;

    QRadioButton *RBNoResize = nullptr, *RBResize = nullptr, *RBAsk = nullptr;
    QLabel *LabelWidth = nullptr, *LabelHeight = nullptr;
    QSpinBox *EditThumbWidth = nullptr, *EditThumbHeight = nullptr;
    QSlider* TrackBarJPEGQualityThumbs = nullptr;
    QLabel* LabelQuality = nullptr;
    QPushButton *ButtonOK = nullptr, *ButtonCancel = nullptr;

private:
    void updateControls();
};

class TFormDataLocationWizard : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 9000;
    explicit TFormDataLocationWizard(QWidget* parent = nullptr);
    void accept() override;

    QRadioButton *RBLocalDB = nullptr, *RBSharedDB = nullptr;
    QLineEdit* EditVornDataFolder = nullptr;
    QPushButton* ButtonBrowseVornDataFolder = nullptr;
    QTreeWidget* ListViewLocations = nullptr;
    QPushButton *ButtonOK = nullptr, *ButtonCancel = nullptr, *ButtonHelp = nullptr;
    QString SharedFolder;   // the folder the shared choice shows

    void browse();

private:
    void typeChanged();
    void fillLocations();
};

// Create, show modally and free.
void ShowEmailOptions(QWidget* parent = nullptr);
void ShowDatabaseOptions(QWidget* parent = nullptr);
void ShowDataLocationWizard(QWidget* parent = nullptr);
