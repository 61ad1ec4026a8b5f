#include "ui/qt/MainWindow.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "support/DebugLog.h"
#include "support/LineChoices.h"
#include "support/MessageTexts.h"
#include "support/PortMap.h"
#include "support/Registry.h"
#include "ui/qt/AboutDialog.h"
#include "ui/qt/DialogUnits.h"
#include "ui/qt/HistoryDialog.h"
#include "ui/qt/Icons.h"
#include "ui/qt/WindowText.h"

namespace {

constexpr const char* kCaption = "Veltra Digital Downloader";
// Framework message boxes carry the program's name.
constexpr const char* kProgramName = "qor";
constexpr int kDialogFontPoints = 8;
constexpr int kStatusFontPoints = 14;
constexpr int kStatusFontWeight = 600;  // semi-bold
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 15;

constexpr const char* kEveryFilePattern = "*.*";

// "Description|*.ext|..." pairs as the program gives them, in Qt's "Description (*.ext)" form.
// An empty field ends the list, as it ends the system dialogs' filter lists.
QStringList nameFilters(const std::string& filter) {
    const QStringList parts = fromText(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size() && !parts[i].isEmpty() && !parts[i + 1].isEmpty();
         i += 2) {
        // "*.*" stands for every file, also one without a dot, which Qt's "*.*" would hide.
        QString patterns = QString(parts[i + 1]).replace(';', ' ');
        if (patterns == kEveryFilePattern)
            patterns = "*";
        QString description = parts[i];
        description = description.left(description.indexOf('(')).trimmed();
        filters << description + " (" + patterns + ")";
    }
    return filters;
}

// A port map value of this form names a simulated unit inside the program, not a device.
constexpr const char* kSimulatedPrefix = "sim:";
constexpr const char* kMissingMark = " (missing)";
const QColor kMissingEntryColour(Qt::gray);
constexpr const char* kNotAllowedMark = " - not allowed to open";
constexpr const char* kDeviceButtonName = "Choose the device of the selected COM port";
constexpr const char* kNoDevices = "No serial devices found";

// The port list, which looks its devices up again whenever it opens: an adapter plugged in
// or the preferences file edited since shows at once.
class PortList : public QComboBox {
  public:
    PortList(QWidget* parent, std::function<void()> beforePopup)
        : QComboBox(parent), beforePopup_(std::move(beforePopup)) {}
    void showPopup() override {
        beforePopup_();
        QComboBox::showPopup();
    }

  private:
    std::function<void()> beforePopup_;
};

// Whether the device a port is mapped to is absent. A simulated unit is not a file; the
// program finds it when the port opens.
bool deviceMissing(const std::string& device, const SystemRoots& roots) {
    if (device.rfind(kSimulatedPrefix, 0) == 0)
        return false;
    std::error_code error;
    return !std::filesystem::exists(UnderDevRoot(device, roots), error);
}

// A device as the menu offers it: its name, then what the adapter says it is.
QString deviceEntryText(const SerialDevice& device) {
    QString text = fromPath(device.path);
    if (device.usb) {
        QStringList about;
        for (const std::string* part : {&device.usb->manufacturer, &device.usb->product}) {
            if (!part->empty())
                about << fromPath(*part);
        }
        if (!device.usb->serial.empty())
            about << "serial " + fromPath(device.usb->serial);
        if (!about.isEmpty())
            text += "  (" + about.join(", ") + ")";
    }
    if (!device.accessible)
        text += kNotAllowedMark;
    return text;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(kCaption);
    // Icon 133 first, then 134, which the window keeps.
    setWindowIcon(QIcon(Icon133()));
    setWindowIcon(QIcon(Icon134()));
    QFont dialogFont = font();
    dialogFont.setPointSize(kDialogFontPoints);
    setFont(dialogFont);
    buildLayout();
}

MainWindow::~MainWindow() = default;

QPushButton* MainWindow::addButton(int id, const char* text, int x, int y) {
    const DialogUnits du(font());
    auto* button = new QPushButton(text, this);
    button->setGeometry(du.rect(x, y, kButtonWidth, kButtonHeight));
    button->setAutoDefault(false);
    controls_[id] = button;
    if (id == ctl::Exit) {
        connect(button, &QPushButton::clicked, this,
                [this] { deliver([](auto& e) { e.OnCancel(); }); });
    } else {
        connect(button, &QPushButton::clicked, this,
                [this, id] { deliver([id](auto& e) { e.OnCommand(id); }); });
    }
    return button;
}

QLabel* MainWindow::addStaticText(int id, const char* text, const QRect& where,
                                  Qt::Alignment align) {
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(align | Qt::AlignTop);
    label->setWordWrap(true);
    label->setGeometry(where);
    if (id != 0)
        controls_[id] = label;
    return label;
}

void MainWindow::buildLayout() {
    const DialogUnits du(font());
    setFixedSize(du.size(320, 194));

    auto* group = new QGroupBox(this);
    group->setGeometry(du.rect(21, 12, 45, 43));
    auto* icon = new QLabel(this);
    icon->setPixmap(Icon133());
    icon->setGeometry(du.x(33), du.y(25), kIconPixels, kIconPixels);

    addButton(ctl::Connect, "Connect", 217, 19)->setDefault(true);
    addButton(ctl::Exit, "Exit", 217, 172);
    addButton(ctl::SaveSettings, "Save Settings", 29, 150);
    addButton(ctl::RestoreSettings, "Restore Settings", 29, 172);
    addButton(ctl::Upgrade, "Upgrade", 124, 150);
    addButton(ctl::RecoverFrontPanel, "Recover Front Panel", 124, 172)->setEnabled(false);
    addButton(ctl::UpgradeBoards, "Upgrade Boards", 29, 110)->hide();

    QLabel* portLabel = addStaticText(0, "Com Port", du.rect(79, 22, 46, 11), Qt::AlignLeft);
    QLabel* baudLabel = addStaticText(0, "Baud Rate", du.rect(79, 41, 46, 11), Qt::AlignLeft);

    // Drop-down lists: the template's heights are those of the open list; the closed box
    // takes the height the style gives it.
    portList_ = new PortList(this, [this] { refreshPortEntries(); });
    for (int port = 1; port <= kComPortCount; ++port)
        portList_->addItem(QString("COM %1").arg(port));
    // The closed list shows the chosen entry's device too.
    connect(portList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        portList_->setToolTip(index >= 0 ? portList_->itemData(index, Qt::ToolTipRole).toString()
                                         : QString());
    });
    refreshPortEntries();
    portList_->move(du.x(129), du.y(19));
    portList_->resize(du.x(51), portList_->sizeHint().height());
    controls_[ctl::PortList] = portList_;
    buildDeviceButton();

    baudList_ = new QComboBox(this);
    for (const uint32_t rate : kBaudRates)
        baudList_->addItem(QString::number(rate));
    baudList_->move(du.x(129), du.y(40));
    baudList_->resize(du.x(51), baudList_->sizeHint().height());
    controls_[ctl::BaudList] = baudList_;

    progress_ = new QProgressBar(this);
    progress_->setGeometry(du.rect(21, 128, 279, 14));
    progress_->setRange(1, 100);
    progress_->setTextVisible(false);
    controls_[ctl::Progress] = progress_;

    statusLine_ = addStaticText(ctl::StatusLine, "...", du.rect(21, 71, 281, 37), Qt::AlignHCenter);
    QFont statusFont = font();
    statusFont.setPointSize(kStatusFontPoints);
    statusFont.setWeight(QFont::Weight(kStatusFontWeight));
    statusLine_->setFont(statusFont);
    // Under the status text, in the dialog's own font: a reason from the system can be long,
    // and the status line's large type would not hold it. It sits between the status text's
    // third line and the bar (over the hidden labels 1011 and 1012), so that a transfer's
    // step stays clear of the two-line texts the status line shows while images go.
    statusDetail_ = addStaticText(0, "", du.rect(21, 108, 281, 19), Qt::AlignHCenter);

    addStaticText(ctl::ConnectionLine, "", du.rect(192, 39, 108, 23), Qt::AlignHCenter);
    addStaticText(ctl::SpareLabel, "---", du.rect(110, 113, 62, 8), Qt::AlignLeft);
    addStaticText(ctl::RetriesLabel, "---", du.rect(184, 114, 129, 8), Qt::AlignLeft);

    disableJy2_ = new QCheckBox("Disable JY2 DL", this);
    disableJy2_->setGeometry(du.rect(18, 57, 67, 10));
    controls_[ctl::DisableJy2Check] = disableJy2_;

    describeControls(portLabel, baudLabel, group, icon);
}

void MainWindow::buildDeviceButton() {
    // In the gap between the port list and Connect: the dialog's own controls keep their
    // places.
    const DialogUnits du(font());
    deviceButton_ = new QToolButton(this);
    deviceButton_->setText("...");
    deviceButton_->setToolTip(kDeviceButtonName);
    deviceButton_->setPopupMode(QToolButton::InstantPopup);
    deviceButton_->setGeometry(portList_->x() + portList_->width() + du.x(2), portList_->y(),
                               du.x(14), portList_->height());
    deviceMenu_ = new QMenu(deviceButton_);
    deviceButton_->setMenu(deviceMenu_);
    // The devices are looked for again each time the menu opens, not watched: the list is
    // only read when it is open, a look costs a few folder reads, and a watch on udev would
    // need a library and a socket served between the 10 ms slices of every wait for the
    // rare moment an adapter is plugged in while the menu stands open.
    connect(deviceMenu_, &QMenu::aboutToShow, this, [this] { rescanDevices(); });
}

void MainWindow::rescanDevices() {
    deviceMenu_->clear();
    const std::vector<SerialDevice> devices = ListSerialDevices(roots_);
    if (devices.empty())
        deviceMenu_->addAction(kNoDevices)->setEnabled(false);
    for (const SerialDevice& device : devices) {
        QAction* entry = deviceMenu_->addAction(deviceEntryText(device));
        const std::string path = device.path;
        connect(entry, &QAction::triggered, this, [this, path] { bindPortDevice(path); });
    }
}

bool MainWindow::bindPortDevice(const std::string& device) {
    // While a command runs the port list is grey and a workflow may reconnect through the
    // port map at any step: what it opens must be what it started on.
    if (handlerDepth_ > 0 || !portList_->isEnabled()) {
        setStatusDetail("the device of a COM port cannot change while a command runs");
        return false;
    }
    int index = portList_->currentIndex();
    if (index < 0) {
        index = 0;
        portList_->setCurrentIndex(index);
    }
    const int port = index + 1;
    std::string problem;
    if (!BindPortDevice(port, device, &problem)) {
        setStatusDetail("COM " + std::to_string(port) + " was not bound to " + device + ": " +
                        problem);
        return false;
    }
    refreshPortEntries();
    const PortDevice now = LookUpPort(port);
    if (now.source == PortDevice::Source::Environment) {
        setStatusDetail("COM " + std::to_string(port) + " is bound to " + device +
                        " in the preferences file, but the environment variable QOR_COM" +
                        std::to_string(port) + " names " + now.device + " and comes first");
    } else {
        setStatusDetail("COM " + std::to_string(port) + " opens " + device);
    }
    return true;
}

void MainWindow::describeControls(QLabel* portLabel, QLabel* baudLabel, QWidget* group,
                                  QLabel* icon) {
    portLabel->setBuddy(portList_);
    baudLabel->setBuddy(baudList_);
    const std::pair<QWidget*, const char*> names[] = {
        {control(ctl::Connect), "Connect"},
        {control(ctl::Exit), "Exit"},
        {control(ctl::SaveSettings), "Save Settings"},
        {control(ctl::RestoreSettings), "Restore Settings"},
        {control(ctl::Upgrade), "Upgrade"},
        {control(ctl::RecoverFrontPanel), "Recover Front Panel"},
        {control(ctl::UpgradeBoards), "Upgrade Boards"},
        {portList_, "Com Port"},
        {deviceButton_, kDeviceButtonName},
        {baudList_, "Baud Rate"},
        {progress_, "Progress"},
        {statusLine_, "Status"},
        {statusDetail_, "Status detail"},
        {control(ctl::ConnectionLine), "Connection"},
        {control(ctl::SpareLabel), "Spare"},
        {control(ctl::RetriesLabel), "Retries"},
        {disableJy2_, "Disable JY2 DL"},
        {portLabel, "Com Port label"},
        {baudLabel, "Baud Rate label"},
        {group, "Program icon frame"},
        {icon, "Program icon"},
    };
    for (const auto& [widget, name] : names)
        widget->setAccessibleName(name);

    // Tab follows the layout as it reads, row by row from the top, each row from the left
    // (the controls were made in another order).
    const std::vector<QWidget*> order = {portList_,
                                         deviceButton_,
                                         control(ctl::Connect),
                                         baudList_,
                                         disableJy2_,
                                         control(ctl::UpgradeBoards),
                                         control(ctl::SaveSettings),
                                         control(ctl::Upgrade),
                                         control(ctl::RestoreSettings),
                                         control(ctl::RecoverFrontPanel),
                                         control(ctl::Exit)};
    for (size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QWidget* MainWindow::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void MainWindow::setText(int id, const std::string& text) {
    if (auto* label = qobject_cast<QLabel*>(control(id)))
        label->setText(fromText(text));
    if (id == ctl::StatusLine)
        statusDetail_->clear();
}

void MainWindow::setStatusDetail(const std::string& detail) {
    // Device paths are the file system's bytes, and the system's reason is in the locale's
    // encoding (UTF-8): the detail is not one of the program's Latin-1 texts.
    statusDetail_->setText(fromPath(detail));
}

void MainWindow::startupNotice(const std::string& text) {
    startupNotice_ = text;
}

QString MainWindow::statusDetail() const {
    return statusDetail_->text();
}

void MainWindow::refreshPortEntries() {
    for (int index = 0; index < portList_->count(); ++index) {
        const std::string device = PortDeviceName(index + 1);
        const bool missing = deviceMissing(device, roots_);
        QString tip = fromPath(device);
        if (missing)
            tip += kMissingMark;
        portList_->setItemData(index, tip, Qt::ToolTipRole);
        portList_->setItemData(index, missing ? QVariant(QBrush(kMissingEntryColour)) : QVariant(),
                               Qt::ForegroundRole);
    }
    const int current = portList_->currentIndex();
    portList_->setToolTip(current >= 0 ? portList_->itemData(current, Qt::ToolTipRole).toString()
                                       : QString());
}

std::string MainWindow::text(int id) const {
    if (auto* label = qobject_cast<QLabel*>(control(id)))
        return toText(label->text());
    return {};
}

void MainWindow::setEnabled(int id, bool enabled) {
    if (auto* widget = control(id))
        widget->setEnabled(enabled);
    // The port's device goes with the port's choice.
    if (id == ctl::PortList)
        deviceButton_->setEnabled(enabled);
}

void MainWindow::setDisabledReason(int id, const std::string& reason) {
    // A disabled widget still shows its tool tip; assistive tools read the description.
    if (auto* widget = control(id)) {
        widget->setToolTip(fromText(reason));
        widget->setAccessibleDescription(fromText(reason));
    }
}

bool MainWindow::isEnabled(int id) const {
    const auto* widget = control(id);
    return widget && widget->isEnabled();
}

void MainWindow::setVisible(int id, bool visible) {
    if (auto* widget = control(id))
        widget->setVisible(visible);
}

bool MainWindow::isVisible(int id) const {
    const auto* widget = control(id);
    return widget && !widget->isHidden();
}

void MainWindow::setProgressRange(int low, int high) {
    progress_->setRange(low, high);
}

void MainWindow::setProgressPos(int pos) {
    // The bar clips positions outside its range instead of ignoring them.
    progress_->setValue(std::clamp(pos, progress_->minimum(), progress_->maximum()));
}

void MainWindow::repaintNow() {
    repaint();
}

int MainWindow::selection(int listId) const {
    if (auto* list = qobject_cast<QComboBox*>(control(listId)))
        return list->currentIndex();
    return -1;
}

void MainWindow::setSelection(int listId, int index) {
    if (auto* list = qobject_cast<QComboBox*>(control(listId))) {
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
    }
}

bool MainWindow::isChecked(int id) const {
    if (auto* box = qobject_cast<QCheckBox*>(control(id)))
        return box->isChecked();
    return false;
}

void MainWindow::setChecked(int id, bool checked) {
    if (auto* box = qobject_cast<QCheckBox*>(control(id)))
        box->setChecked(checked);
}

View::Answer MainWindow::frameworkMessageBox(const std::string& text, Buttons buttons, Icon icon) {
    QMessageBox::Icon shown = QMessageBox::Warning;  // boxes without their own icon warn
    switch (icon) {
        case Icon::Information:
            shown = QMessageBox::Information;
            break;
        case Icon::Error:
            shown = QMessageBox::Critical;
            break;
        case Icon::Question:
            shown = QMessageBox::Question;
            break;
        case Icon::Default:
        case Icon::Warning:
            break;
    }
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    if (buttons == Buttons::OkCancel)
        standard = QMessageBox::Ok | QMessageBox::Cancel;
    else if (buttons == Buttons::YesNo)
        standard = QMessageBox::Yes | QMessageBox::No;
    // Before the main window shows (start-up), the box stands alone.
    QMessageBox box(shown, kProgramName, fromText(text), standard,
                    QDialog::isVisible() ? this : nullptr);
    if (buttons == Buttons::YesNo) {
        // A question whose Yes changes the unit: Enter and Escape answer No.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    }
    const int answer = box.exec();
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes ? Answer::Ok : Answer::Cancel;
}

void MainWindow::windowMessageBox(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, kCaption, fromText(text), QMessageBox::Ok, this);
    box.exec();
}

std::optional<std::string> MainWindow::fileDialog(const FileDialogRequest& request, bool save) {
    QFileDialog dialog(this, fromText(request.title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = nameFilters(request.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // A name typed without an extension gets the default one, also before the overwrite
    // question (which Qt asks about the completed name).
    if (!request.defaultExt.empty())
        dialog.setDefaultSuffix(fromPath(request.defaultExt));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && request.confirmOverwrite));
    const std::string startFolder =
        request.startFolder.empty() ? RememberedFolder(request.folder) : request.startFolder;
    std::error_code error;
    if (!startFolder.empty() && std::filesystem::is_directory(startFolder, error))
        dialog.setDirectory(fromPath(startFolder));
    if (!request.fileName.empty())
        dialog.selectFile(fromPath(request.fileName));
    fileDialogOpen_ = true;
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    fileDialogOpen_ = false;
    if (!accepted)
        return std::nullopt;
    const std::string chosen = toPath(dialog.selectedFiles().first());
    // A folder that is not kept costs the user a few clicks next time, nothing more: the
    // command goes on without a word about it.
    // A file chosen where the request started the dialog leaves the folder last used alone.
    const std::string chosenFolder = std::filesystem::path(chosen).parent_path().string();
    if (request.folder != FileDialogRequest::Folder::None &&
        (request.startFolder.empty() || chosenFolder != request.startFolder))
        RememberFolder(request.folder, chosenFolder);
    return chosen;
}

std::optional<std::string> MainWindow::openFileDialog(const FileDialogRequest& request) {
    return fileDialog(request, false);
}

std::optional<std::string> MainWindow::saveFileDialog(const FileDialogRequest& request) {
    return fileDialog(request, true);
}

void MainWindow::showAbout(const std::string& versionLine, const std::string& noticeLine,
                           const std::string& makerLine) {
    CAboutDlg about(this, versionLine, noticeLine, makerLine);
    about.exec();
}

bool MainWindow::dispatchPendingEvent() {
    // Qt drains what is pending rather than one event; that only keeps the window livelier.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        return dispatcher->processEvents(QEventLoop::AllEvents);
    }
    QCoreApplication::processEvents();
    return false;
}

void MainWindow::closeDialog() {
    closeRequested_ = true;
    if (handlerDepth_ == 0 && modalLoop_)
        modalLoop_->quit();
}

void MainWindow::deliver(const std::function<void(DialogEvents&)>& command) {
    if (!events_)
        return;
    ++handlerDepth_;
    command(*events_);
    --handlerDepth_;
    if (handlerDepth_ == 0 && closeRequested_ && modalLoop_)
        modalLoop_->quit();
}

void MainWindow::runModal(DialogEvents& events) {
    events_ = &events;
    closeRequested_ = false;
    deliver([](auto& e) { e.OnInitDialog(); });
    if (!startupNotice_.empty()) {
        setStatusDetail(startupNotice_);
        startupNotice_.clear();
    }
    if (!closeRequested_) {
        refreshPortEntries();
        show();
        QEventLoop loop;
        modalLoop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        modalLoop_ = nullptr;
    }
    hide();
    events_ = nullptr;
}

QString MainWindow::aboutItemText() const {
    return fromText(MessageText(txt::AboutMenuItem));
}

void MainWindow::reject() {
    deliver([](auto& e) { e.OnCancel(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The dialog logic decides whether to close; the window only goes when it says so.
    event->ignore();
    deliver([](auto& e) { e.OnCancel(); });
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        deliver([](auto& e) { e.OnAbout(); });
        return;
    }
    // An Escape held down to close a file dialog repeats into the main window once the
    // dialog has gone: only a fresh press is the user's Exit.
    if (event->key() == Qt::Key_Escape && (event->isAutoRepeat() || fileDialogOpen_)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

MainWindow::ContextMenuItems MainWindow::fillContextMenu(QMenu& menu) {
    ContextMenuItems items;
    if (const QString about = aboutItemText(); !about.isEmpty())
        items.about = menu.addAction(about);
    // Beside About: the jobs run on units; reading them is no command and touches no unit.
    items.history = menu.addAction(QStringLiteral("&History..."));
    items.openLogFolder = menu.addAction(QStringLiteral("Open Log Folder"));
    return items;
}

bool MainWindow::openLogFolder() {
    if (log_ == nullptr || !log_->isOpen()) {
        // The notice the start gave, which names the file and the reason.
        const std::string why = log_ != nullptr && !log_->failure().empty()
                                    ? log_->failure()
                                    : std::string("This run has no debug log.");
        setStatusDetail(why);
        return false;
    }
    const std::string folder = log_->folder().string();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fromPath(folder)))) {
        setStatusDetail("No file manager could open the log folder " + folder);
        return false;
    }
    return true;
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const ContextMenuItems items = fillContextMenu(menu);
    // Acted on once the menu has closed, as a button is.
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen != nullptr && chosen == items.about)
        deliver([](auto& e) { e.OnAbout(); });
    else if (chosen != nullptr && chosen == items.openLogFolder)
        openLogFolder();
    else if (chosen != nullptr && chosen == items.history)
        ShowHistoryDialog(this);
}
